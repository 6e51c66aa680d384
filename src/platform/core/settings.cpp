/*
 * Turns environment values into the fields of the shared Config. Words are looked up in small
 * tables by one template, and the chord time is parsed as a number. ReadSettings builds a fresh
 * Settings and replaces Config whole, while the other two readers each change one field in place,
 * so they have to run after it or their values fall back to the defaults.
 */
#include "platform/core/settings.h"

#include <charconv>
#include <string_view>

namespace kleckso {

Settings Config;

namespace {

template <typename T> struct Choice {
    std::string_view name;
    T value;
};

constexpr Choice<DisplayKind> DisplayChoices[] = {
    {"window", DisplayKind::Window},
    {"headless", DisplayKind::Headless},
};

constexpr Choice<Adapter> AdapterChoices[] = {
    {"vga", Adapter::Vga},
    {"ega", Adapter::Ega},
    {"ega64", Adapter::Ega64},
    {"none", Adapter::None},
};

// An empty variable counts as unset, as the shell's `VAR= kleckso` means.
bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

// The match is exact, case included. An unset value succeeds and leaves out as it was, so the
// caller's default stands; an unknown one leaves it too.
template <typename T, std::size_t N>
bool Choose(const char* variable, const char* value, const Choice<T> (&choices)[N], T& out,
            std::string& error) {
    if (!IsSet(value)) return true;
    for (const auto& choice : choices) {
        if (choice.name == value) {
            out = choice.value;
            return true;
        }
    }
    error = std::string(variable) + "=" + value + ": unknown value (";
    for (std::size_t i = 0; i < N; ++i) {
        // With four choices this gives "vga, ega, ega64 or none".
        if (i > 0) error += i + 1 == N ? " or " : ", ";
        error += choices[i].name;
    }
    error += ")";
    return false;
}

constexpr Choice<StartDirectory> StartDirectoryChoices[] = {
    {"current", StartDirectory::Current},
    {"picture", StartDirectory::Picture},
};

} // namespace

bool ReadStartDirectory(const char* value, std::string& error) {
    return Choose("KLECKSO_START_DIR", value, StartDirectoryChoices, Config.startDirectory, error);
}

bool ReadChordWindow(const char* value, std::string& error) {
    if (!IsSet(value)) return true;
    const std::string_view text = value;
    unsigned ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // Text after the digits ("30ms") leaves end short of the text's end; a sign, a leading space
    // or an overflow sets ec.
    if (ec != std::errc{} || end != text.data() + text.size() || ms > MaxChordMs) {
        error = "KLECKSO_CHORD_MS=" + std::string(text) +
                ": not a number of milliseconds from 0 to " + std::to_string(MaxChordMs);
        return false;
    }
    Config.chordMs = static_cast<int>(ms);
    return true;
}

bool ReadSettings(const char* display, const char* script, const char* adapter, const char* record,
                  std::string& error) {
    // Filled aside, so a failure leaves Config untouched.
    Settings settings;
    if (!Choose("KLECKSO_DISPLAY", display, DisplayChoices, settings.display, error)) return false;
    if (!Choose("KLECKSO_ADAPTER", adapter, AdapterChoices, settings.adapter, error)) return false;
    if (IsSet(script)) settings.scriptPath = script;
    if (IsSet(record)) settings.recordPath = record;
    Config = settings;
    return true;
}

} // namespace kleckso
