#include "ui/widgets/OptionCardFace.h"

namespace tarvelo
{

void paintOptionCardFace (juce::Graphics& g, const OptionCardFace& face)
{
    g.setColour (face.frameColour);
    g.drawRect (face.bounds, face.frameThickness);

    g.setColour (face.titleColour);
    g.setFont (face.titleFont);
    g.drawFittedText (face.title, face.titleArea, face.titleJustification, 1);

    g.setColour (face.descriptionColour);
    g.setFont (face.descriptionFont);
    g.drawFittedText (face.description, face.descriptionArea, face.descriptionJustification, face.descriptionLines);
}

} // namespace tarvelo
