#pragma once

#include "answers.h"
#include "event_report.h"

#include <string>

// The texts of decoded answers as people read them: brevast-cli's lines, and the protocol
// monitor's column of what the window showed. Texts from the central are as decoded; a
// front end escapes control characters where it writes them.
namespace brevast::protocol {

// One callable out of several lambdas, for std::visit over a reply.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// How much of an answer its text says.
enum class Detail {
    // All of it: an event's nine texts, a record text with its eleven, a capture's template
    // in hex (brevast-cli's lines).
    Whole,
    // What fits a column: an event's type, serial and date, a record's type and serial, and
    // nothing for a template (the monitor).
    Brief,
};

// Texts joined by " | ".
std::string eventLine(const EventTexts& texts);
std::string recordLine(const std::string& recordText);
std::string presentedLine(const PresentedDevice& device);

// "Quantidade: N".
std::string countText(int count);

// An answer's text; empty where the window shows nothing (a status without a message, a
// presented device of a type the form ignores).
std::string answerText(const Decoded& decoded, Detail detail);

} // namespace brevast::protocol
