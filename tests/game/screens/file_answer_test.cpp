// The file dialog's answer: SDL's callback fills the shared slot under its mutex, from any
// thread, also after the screen that asked has gone.

#include "game/screens/file_window.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using Slot = FileWindow::Slot;

// The reference SDL would carry as user data.
void* reference(const std::shared_ptr<Slot>& slot) { return new std::shared_ptr<Slot>(slot); }

TEST(FileAnswer, ANullListGivesSdlsErrorAndAnEmptyPath) {
    auto slot = std::make_shared<Slot>();
    // SDL keeps its error text per thread, so the callback, called directly on this thread, finds
    // the text set here.
    SDL_SetError("No dialog for you");
    FileWindow::on_answer<Slot>(reference(slot), nullptr, -1);
    std::lock_guard lock(slot->mutex);
    EXPECT_TRUE(slot->done);
    EXPECT_EQ(slot->path, "");
    EXPECT_EQ(slot->error, "No dialog for you");
    EXPECT_EQ(slot.use_count(), 1); // the callback's reference is gone
}

TEST(FileAnswer, AnEmptyListIsACancelAndTheFirstPathWins) {
    struct Case {
        std::vector<const char*> list;
        std::string path;
    };
    const Case cases[] = {
        {{nullptr}, ""},
        {{"/home/player/disc.iso", nullptr}, "/home/player/disc.iso"},
        {{"/first", "/second", nullptr}, "/first"},
        {{"line\nbreak \xFF\xFE", nullptr}, "line\nbreak \xFF\xFE"},
    };
    for (const Case& c : cases) {
        auto slot = std::make_shared<Slot>();
        // A non-null list is an answer and not a failure, so this leftover text must not reach
        // slot->error; the check below expects it empty.
        SDL_SetError("stale");
        FileWindow::on_answer<Slot>(reference(slot), c.list.data(), 0);
        std::lock_guard lock(slot->mutex);
        EXPECT_TRUE(slot->done);
        EXPECT_EQ(slot->path, c.path);
        EXPECT_EQ(slot->error, "");
        EXPECT_EQ(slot.use_count(), 1);
    }
}

TEST(FileAnswer, AnAnswerAfterTheAskerWentIsClean) {
    // Which side lets go of the slot first differs from run to run, so the race is repeated.
    // Nothing is compared: a round passes when neither side touches a freed slot.
    for (int i = 0; i < 50; ++i) {
        auto slot = std::make_shared<Slot>();
        // Taken before the thread starts, so the slot has two owners by then and the last one to
        // let go frees it.
        void* user = reference(slot);
        const char* list[] = {"/chosen", nullptr};
        std::thread answer([user, &list] { FileWindow::on_answer<Slot>(user, list, 0); });
        slot.reset(); // the screen goes, racing with the answer
        answer.join();
    }
}

TEST(FileAnswer, AnAnswerOnAnotherThreadIsSeenUnderTheMutex) {
    auto slot = std::make_shared<Slot>();
    void* user = reference(slot);
    const char* list[] = {"/from/another/thread", nullptr};
    std::thread answer([user, &list] { FileWindow::on_answer<Slot>(user, list, 0); });
    bool done = false;
    std::string path;
    while (!done) {
        // The lock ends with each pass, which lets the callback in between two looks. Reading done
        // and path under one lock makes the path belong to the flag.
        std::lock_guard lock(slot->mutex);
        done = slot->done;
        path = slot->path;
    }
    // The thread reads the list by reference, so it must end before this function's array goes.
    answer.join();
    EXPECT_EQ(path, "/from/another/thread");
}

TEST(FileAnswer, NoUserDataIsIgnored) {
    const char* list[] = {"/x", nullptr};
    // There is no slot to look at here; returning without a crash is the whole check.
    FileWindow::on_answer<Slot>(nullptr, list, 0);
}

} // namespace
} // namespace kelv
