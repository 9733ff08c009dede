// EventChannel: who hears a fact, in which order, and what a listener's end or departure changes.
#include <string>
#include <vector>

#include "Fixture.h"
#include "platform/core/EventChannel.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;

namespace {

struct Fact {
    int value = 0;
};

class Listener : public Behaviour {};

TEST_F(EngineTest, ChannelCallsListenersInJoinOrderAndSkipsTheDestroyed) {
    EventChannel<Fact> channel;
    std::vector<std::string> heard;
    auto* a = SceneObject::Create("A")->AddComponent<Listener>();
    auto* b = SceneObject::Create("B")->AddComponent<Listener>();
    auto* c = SceneObject::Create("C")->AddComponent<Listener>();
    channel.Subscribe(a, [&](const Fact& f) { heard.push_back("a" + std::to_string(f.value)); });
    channel.Subscribe(b, [&](const Fact& f) { heard.push_back("b" + std::to_string(f.value)); });
    channel.Subscribe(c, [&](const Fact& f) { heard.push_back("c" + std::to_string(f.value)); });
    channel.Publish({1});
    DestroyImmediate(b->gameObject());
    channel.Publish({2});
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2"}));
    EXPECT_EQ(channel.ListenerCount(), 2u);
}

TEST_F(EngineTest, ChannelChangesDuringADeliveryTakeEffectFromTheNextFact) {
    // A listener that leaves, and one that joins, while a fact is being delivered: nobody is skipped
    // or called twice for that fact.
    EventChannel<Fact> channel;
    std::vector<std::string> heard;
    auto* a = SceneObject::Create("A")->AddComponent<Listener>();
    auto* b = SceneObject::Create("B")->AddComponent<Listener>();
    auto* c = SceneObject::Create("C")->AddComponent<Listener>();
    auto* late = SceneObject::Create("Late")->AddComponent<Listener>();
    channel.Subscribe(a, [&](const Fact& f) {
        heard.push_back("a" + std::to_string(f.value));
        if (f.value == 1) {
            channel.Unsubscribe(a);
            channel.Subscribe(late, [&](const Fact& g) { heard.push_back("late" + std::to_string(g.value)); });
        }
    });
    channel.Subscribe(b, [&](const Fact& f) { heard.push_back("b" + std::to_string(f.value)); });
    channel.Subscribe(c, [&](const Fact& f) {
        heard.push_back("c" + std::to_string(f.value));
        if (f.value == 1) channel.Publish({10});  // a listener that publishes again
    });
    channel.Publish({1});
    channel.Publish({2});
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "c1", "b10", "c10", "late10", "b2", "c2", "late2"}));
}

}  // namespace
