// The producer registry's rules (first descriptor wins, reservations gate
// later producers) and the no-op producer's three answers.
#include "analysis/IngestAnalysisProducerRegistry.h"
#include "analysis/NoOpAnalysisProducer.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Answers with whatever descriptor it was given, valid or not, so a test can offer the registry
// any id, version, class and name. Its result is a constant that ignores both the request and the
// cancel query.
class FixedProducer final : public IngestAnalysisProducer
{
public:
    explicit FixedProducer (IngestAnalysisProducerDescriptor d) : desc (std::move (d)) {}
    IngestAnalysisProducerDescriptor descriptor() const override { return desc; }
    IngestAnalysisResult produce (const IngestAnalysisRequest&, const IngestShouldCancel&) override
    {
        return IngestAnalysisResult::readyScalar ("{}");
    }

private:
    IngestAnalysisProducerDescriptor desc;
};

// The default name is not empty, so a test that varies the id, version or class is not refused for
// its name instead.
std::shared_ptr<IngestAnalysisProducer> producerOf (const juce::String& id, int version, int outputClass,
                                                    const juce::String& name = "Name")
{
    return std::make_shared<FixedProducer> (IngestAnalysisProducerDescriptor { id, version, outputClass, name });
}
} // namespace

TEST (IngestAnalysisRegistryTest, ASecondProducerOfAnIdIsRefusedAndTheFirstStays)
{
    IngestAnalysisProducerRegistry registry;
    auto first = producerOf ("tarvelo.a", 1, 0, "First");
    ASSERT_TRUE (registry.registerProducer (first));
    // Id, version and class all match the first producer, yet this one is refused: a matching
    // producer can fill a reservation, as a later test shows, but cannot replace a registered
    // producer.
    EXPECT_FALSE (registry.registerProducer (producerOf ("tarvelo.a", 1, 0, "Second")));
    // Compares the pointers, so the registry has to hand back the very object that was registered,
    // not an equal one.
    EXPECT_EQ (registry.findProducer ("tarvelo.a"), first);
    EXPECT_EQ (registry.findDescriptor ("tarvelo.a")->displayName, "First");
    EXPECT_EQ (registry.findProducer ("TARVELO.A"), nullptr); // ids compare case-sensitively
}

TEST (IngestAnalysisRegistryTest, InvalidDescriptorsAndNullProducersAreRefused)
{
    IngestAnalysisProducerRegistry registry;
    EXPECT_FALSE (registry.registerProducer (nullptr));
    // Each refused call from here on has one bad field: a version of 0, an empty name, an empty
    // id, and then a version of -1 on a bare descriptor.
    EXPECT_FALSE (registry.registerProducer (producerOf ("tarvelo.a", 0, 0)));
    EXPECT_FALSE (registry.registerProducer (producerOf ("tarvelo.a", 1, 0, "")));
    EXPECT_FALSE (registry.registerProducer (producerOf ("", 1, 0)));
    EXPECT_FALSE (registry.registerDescriptor ({ "tarvelo.b", -1, 0, "B" }));
    // A refusal must leave nothing behind, not even an entry without a producer.
    EXPECT_TRUE (registry.listDescriptors().empty());
}

TEST (IngestAnalysisRegistryTest, AReservationAcceptsOnlyAProducerOfItsVersionAndClassWhoseNameThenWins)
{
    IngestAnalysisProducerRegistry registry;
    // A descriptor registered alone reserves its id: the id is taken, but findProducer still
    // answers null for it.
    ASSERT_TRUE (registry.registerDescriptor ({ "tarvelo.analysis.stems", 1, 2, "Reserved" }));
    // The first attempt differs only in its version and the second only in its class, so each of
    // the two is shown to be compared.
    EXPECT_FALSE (registry.registerProducer (producerOf ("tarvelo.analysis.stems", 2, 2)));
    EXPECT_FALSE (registry.registerProducer (producerOf ("tarvelo.analysis.stems", 1, 0)));
    EXPECT_EQ (registry.findProducer ("tarvelo.analysis.stems"), nullptr);
    // The refused attempts did not use up the reservation. The matching producer fills it, and its
    // own name replaces "Reserved".
    ASSERT_TRUE (registry.registerProducer (producerOf ("tarvelo.analysis.stems", 1, 2, "Stems")));
    EXPECT_EQ (registry.findDescriptor ("tarvelo.analysis.stems")->displayName, "Stems");
}

TEST (IngestAnalysisRegistryTest, TheFirstDescriptorOfAnIdWinsAndTheListIsSortedById)
{
    IngestAnalysisProducerRegistry registry;
    ASSERT_TRUE (registry.registerDescriptor ({ "tarvelo.z", 1, 0, "Z" }));
    // A higher version does not upgrade an entry; the checks at the end still find version 1 and
    // the name "Z".
    EXPECT_FALSE (registry.registerDescriptor ({ "tarvelo.z", 5, 1, "Other" }));
    ASSERT_TRUE (registry.registerDescriptor ({ "tarvelo.b", 2, 1, "B" }));
    // Registered last but sorted into the middle, this shows that the list is not in order of
    // registration and that producers appear in it beside bare descriptors.
    ASSERT_TRUE (registry.registerProducer (producerOf ("tarvelo.m", 1, 0)));
    const auto list = registry.listDescriptors();
    // The size is asserted because the indexing below would be undefined on a shorter list.
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].id, "tarvelo.b");
    EXPECT_EQ (list[1].id, "tarvelo.m");
    EXPECT_EQ (list[2].id, "tarvelo.z");
    EXPECT_EQ (list[2].version, 1);
    EXPECT_EQ (list[2].displayName, "Z");
}

TEST (IngestAnalysisRegistryTest, TheResultMakersClearEveryField)
{
    const auto c = IngestAnalysisResult::canceled ("stop");
    const auto f = IngestAnalysisResult::failed ("bad");
    const auto r = IngestAnalysisResult::readyScalar ("{\"a\":1}");
    // The loop goes over pointers, so the three results are checked in place without being copied.
    for (const auto* res : { &c, &f, &r })
    {
        EXPECT_EQ (res->outputClass, 0);
        EXPECT_TRUE (res->regionsJson.isEmpty() && res->artifactPath.isEmpty() && res->artifactRoot.isEmpty());
        EXPECT_FALSE (res->artifactStaged);
        EXPECT_TRUE (res->requiredFiles.isEmpty());
        EXPECT_EQ (res->artifactBudgetBytes, 0);
    }
    EXPECT_EQ (c.status, ingestStatusCanceled);
    EXPECT_EQ (c.error, "stop");
    EXPECT_EQ (f.status, ingestStatusFailed);
    EXPECT_EQ (f.error, "bad");
    EXPECT_EQ (r.status, ingestStatusReady);
    EXPECT_TRUE (r.error.isEmpty());
    EXPECT_EQ (r.scalarJson, "{\"a\":1}");
}

TEST (IngestAnalysisRegistryTest, TheNoOpProducerCancelsFailsOrAnswersItsFixedText)
{
    NoOpAnalysisProducer noop;
    const auto d = noop.descriptor();
    EXPECT_EQ (d.id, "tarvelo.analysis.noop");
    EXPECT_EQ (d.version, 1);
    EXPECT_EQ (d.outputClass, 0);
    EXPECT_EQ (d.displayName, "No-Op Ingest Analysis Producer");

    // The asset id is valid here, so the cancel is the only reason not to be ready. The empty path
    // is no obstacle, as the ready case below uses it too.
    EXPECT_EQ (noop.produce ({ "a1", "" }, [] { return true; }).error, "canceled before no-op analysis");
    // A path without an id is refused. The empty cancel function has to be accepted as one that
    // never cancels.
    const auto missing = noop.produce ({ "", "/x" }, {});
    EXPECT_EQ (missing.status, ingestStatusFailed);
    EXPECT_EQ (missing.error, "missing media asset id");
    const auto ready = noop.produce ({ "a1", "" }, [] { return false; });
    EXPECT_EQ (ready.status, ingestStatusReady);
    // The whole text is compared, so even a change in key order or spacing fails here.
    EXPECT_EQ (ready.scalarJson, R"({"producer":"tarvelo.analysis.noop","status":"noop-ready"})");
}
