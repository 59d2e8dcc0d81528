/*
 * Checks which observers a posted notification reaches, and in what order. Blocks run inside the
 * post call and append to a local log or counter, so the expectations can follow the posts
 * directly. A registration ends through its token, through the token's destruction, or by the
 * address of an observer variable, which serves purely as an identity. The last test does the same
 * from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

using namespace foundation;

namespace {

TEST(NotificationCenterTest, ObserversAreFilteredByNameAndObjectIdentity) {
    NotificationCenter center;
    int documentA = 0, documentB = 0;
    std::vector<std::string> log;
    auto byName = center.addObserverForName("ADD_ANNOTATION", nullptr, [&](const Notification& n) {
        log.push_back("name:" + std::to_string(n.userInfo()->objectForKeyAs<Number>("page")->intValue()));
    });
    auto byObject = center.addObserverForName("", &documentA, [&](const Notification& n) {
        log.push_back("objectA:" + n.name());
    });
    auto byBoth = center.addObserverForName("PAGE_COUNT_CHANGE", &documentB, [&](const Notification&) {
        log.push_back("both");
    });

    // This matches byName and byObject but not byBoth, which wants another name and documentB.
    // Delivery follows the order of registration, so name:3 is logged before
    // objectA:ADD_ANNOTATION.
    center.postNotificationName("ADD_ANNOTATION", &documentA, Dictionary::make({{"page", integer(3)}}));
    center.postNotificationName("PAGE_COUNT_CHANGE", &documentA);
    center.postNotificationName("PAGE_COUNT_CHANGE", &documentB);
    center.postNotificationName("PAGE_COUNT_CHANGE", nullptr);  // a filter on an object needs that object
    EXPECT_EQ(log, (std::vector<std::string>{"name:3", "objectA:ADD_ANNOTATION", "objectA:PAGE_COUNT_CHANGE",
                                             "both"}));

    log.clear();
    byObject.remove();
    EXPECT_FALSE(byObject.isRegistered());
    { auto moved = std::move(byBoth); }  // a destroyed token removes its registration
    // With byBoth's token destroyed and byObject removed, this post reaches nobody, and the next
    // one reaches byName alone.
    center.postNotificationName("PAGE_COUNT_CHANGE", &documentB);
    center.postNotificationName("ADD_ANNOTATION", &documentA, Dictionary::make({{"page", integer(1)}}));
    EXPECT_EQ(log, (std::vector<std::string>{"name:1"}));
}

TEST(NotificationCenterTest, RemovalDuringDeliverySkipsObserversNotYetCalled) {
    NotificationCenter center;
    std::vector<std::string> log;
    // Declared before the first registration because its block captures both tokens by reference.
    // The block runs at the first post, when both have been assigned.
    NotificationToken second;
    NotificationToken first = center.addObserverForName("N", nullptr, [&](const Notification&) {
        log.push_back("first");
        first.remove();   // itself
        second.remove();  // a later observer of the same delivery
    });
    second = center.addObserverForName("N", nullptr, [&](const Notification&) { log.push_back("second"); });
    int observer = 0;
    center.addObserver(&observer, "N", nullptr, [&](const Notification&) {
        log.push_back("third");
        center.removeObserver(&observer);
    });

    // The first post logs first, skips the removed second, and still reaches third, which removes
    // itself. Nothing is left for the next post.
    center.postNotificationName("N");
    center.postNotificationName("N");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
}

TEST(NotificationCenterTest, RemoveObserverByNameAndObject) {
    NotificationCenter center;
    int observer = 0, sender = 0;
    int calls = 0;
    for (const char* name : {"A", "B"}) center.addObserver(&observer, name, &sender, [&](const Notification&) { ++calls; });
    // The null object matches a registration made for a particular sender, so A goes although it
    // was added with &sender. B stays, which gives the single call.
    center.removeObserver(&observer, "A", nullptr);
    center.postNotificationName("A", &sender);
    center.postNotificationName("B", &sender);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, ConcurrentRegistrationAndPosting) {
    NotificationCenter center;
    std::atomic<int> calls = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The token dies at the end of the iteration, so the registration covers one post.
                // Four threads with 200 posts give at least 800 calls; more come when a post also
                // finds another thread's observer, hence the lower bound.
                auto token = center.addObserverForName("tick", nullptr, [&](const Notification&) { ++calls; });
                center.postNotificationName("tick");
            }
        });
    for (auto& t : threads) t.join();
    // Each post reaches at least the observer its own thread registered just before.
    EXPECT_GE(calls.load(), 800);
}

}  // namespace
