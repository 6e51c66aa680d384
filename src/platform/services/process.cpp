#include "platform/process.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "platform/cp437.h"
#include "platform/files/file_names.h"
#include "platform/services/seeds.h"
#include "platform/services/service_state.h"

namespace kleckso {

namespace {

std::vector<std::string> Params; // [0] is the program
std::vector<bool> Handed;        // which parameters are files the desktop handed over

// A character without a code page 437 form becomes "?".
std::string ParamFromUtf8(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::optional<char32_t> code = DecodeUtf8(utf8, i);
        std::optional<uint8_t> byte;
        if (code && *code < 0x80) {
            byte = static_cast<uint8_t>(*code);
        } else if (code) {
            byte = UnicodeToCp437(*code);
        }
        out += static_cast<char>(byte.value_or('?'));
    }
    return out;
}

bool PassesUnconverted(char c) {
    return c == '\a' || c == '\n' || c == '\r';
}

std::mt19937& Generator() {
    static std::mt19937 generator;
    return generator;
}

} // namespace

void SetParameters(int argc, char** argv) {
    Params.clear();
    Handed.clear();
    ForgetHandedFiles();
    for (int i = 0; i < argc; ++i) {
        Params.push_back(ParamFromUtf8(argv[i]));
        Handed.push_back(i > 0 && IsHandedFile(argv[i]));
        if (Handed.back()) HandOverFile(Params.back(), argv[i]);
    }
}

uint16_t ParamCount() {
    if (Params.size() <= 1) return 0;
    return static_cast<uint16_t>(std::min<std::size_t>(Params.size() - 1, UINT16_MAX));
}

std::string ParamStr(uint16_t index) {
    return index < Params.size() ? Params[index] : "";
}

bool ParamIsHandedFile(uint16_t index) {
    return index < Handed.size() && Handed[index];
}

// Code page 437 to UTF-8; the console's control bytes BEL, LF and CR go out as they are.
void Write(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || PassesUnconverted(text[i])) {
            out += Cp437ToUtf8(text.substr(start, i - start));
            if (i < text.size()) out += text[i];
            start = i + 1;
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void WriteLn(std::string_view text) {
    Write(text);
    std::fputc('\n', stdout);
}

void Halt(uint8_t exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

namespace {

std::optional<uint32_t> NextSeed;

} // namespace

void SetNextSeed(uint32_t seed) {
    NextSeed = seed;
}

std::optional<uint32_t> PendingSeed() {
    return NextSeed;
}

void ForgetNextSeed() {
    NextSeed.reset();
}

// The random device alone may be a fixed sequence on some systems; the clock makes two runs
// started together differ all the same.
uint32_t FreshSeed() {
    std::random_device device;
    const auto micros =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    std::seed_seq seed{device(), device(), static_cast<uint32_t>(micros),
                       static_cast<uint32_t>(micros >> 32)};
    std::array<uint32_t, 1> mixed{};
    seed.generate(mixed.begin(), mixed.end());
    return mixed[0];
}

void Randomize() {
    const uint32_t seed = NextSeed.value_or(FreshSeed());
    NextSeed.reset();
    std::seed_seq sequence{seed};
    Generator().seed(sequence);
}

// The same numbers from the same seed with every C++ library, the page's as the desktop's, so
// that a recording replays alike on both: the generator and its seeding are fixed by the
// standard, its distributions are not. Multiply and shift (Lemire), the few draws that would
// favour some results drawn again.
uint16_t Random(uint16_t bound) {
    if (bound == 0) return 0;
    uint64_t product = uint64_t{Generator()()} * bound;
    if (static_cast<uint32_t>(product) < bound) {
        const uint32_t threshold = (0u - uint32_t{bound}) % bound;
        while (static_cast<uint32_t>(product) < threshold) {
            product = uint64_t{Generator()()} * bound;
        }
    }
    return static_cast<uint16_t>(product >> 32);
}

namespace {

CommandRequest RequestOf(std::string_view parameter, const CommandLineForm& form) {
    if (parameter == "--help" || parameter == "-h") return CommandRequest::Usage;
    if (parameter == "--version") return CommandRequest::Version;
    if (!form.settingsRequest.empty() && parameter == form.settingsRequest)
        return CommandRequest::Settings;
    return CommandRequest::Run;
}

const CommandSwitch* SwitchOf(std::string_view parameter, const CommandLineForm& form) {
    for (const CommandSwitch& s : form.switches) {
        if (SameNameIgnoringCase(parameter, s.word)) return &s;
    }
    return nullptr;
}

// The usage and the version come before the settings, whichever was given first.
bool Outranks(CommandRequest request, CommandRequest over) {
    return over == CommandRequest::Run ||
           (over == CommandRequest::Settings && request != CommandRequest::Run);
}

} // namespace

CommandLine ReadCommandLine(int argc, char** argv, const CommandLineForm& form) {
    CommandLine call;
    // The program of old was told no more than 65535 parameters; the rest are not read.
    const int last = std::min(argc - 1, int{UINT16_MAX});
    for (int i = 1; i <= last; ++i) {
        const std::string_view parameter = argv[i];
        const CommandRequest request = RequestOf(parameter, form);
        if (request != CommandRequest::Run) {
            if ((!form.requestsAlone || argc == 2) && Outranks(request, call.request))
                call.request = request;
        } else if (const CommandSwitch* given = SwitchOf(parameter, form)) {
            call.switches.push_back(given->value);
        } else if (parameter.starts_with('/') && parameter.find('/', 1) == std::string::npos) {
            // "/" and a second "/" make a path from the root; without a second one, a switch.
            if (call.wrong == 0) call.wrong = i;
        } else {
            call.picture = i;
        }
    }
    return call;
}

bool AnswerToolInformation(int argc, char** argv, std::string_view usage,
                           std::string_view versionLine) {
    const CommandLineForm form{usage, versionLine, {}, {}, true};
    return AnswerInformationRequest(ReadCommandLine(argc, argv, form), form);
}

bool AnswerInformationRequest(const CommandLine& call, const CommandLineForm& form) {
    const std::string_view answer = call.request == CommandRequest::Usage     ? form.usage
                                    : call.request == CommandRequest::Version ? form.versionLine
                                                                              : std::string_view{};
    if (answer.empty()) return false;
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
    return true;
}

} // namespace kleckso
