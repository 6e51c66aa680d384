#pragma once
// A display for tests that stand in for a host: it opens, has a mouse and shows nothing; a test
// overrides what its host does.
#include <string>

#include "platform/display.h"

struct FakeDisplay : kleckso::Display {
    bool Open(std::string&) override { return true; }
    void Close() override {}
    bool HasMouse() override { return true; }
    void Poll(kleckso::PollKind, bool, bool) override {}
};
