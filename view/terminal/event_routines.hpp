// The routines of the text-mode back end that the language calls by name:
// event?, find-flag? and send-event-os, then the widget routines of
// TUI-helpers (widget_routines.hpp), whose words view/tui-helpers.qel
// moves into that object. Their entries are appended to the
// routine table (evaluator/routines.cpp), whose order every boot image
// relies on: new entries go at the end.
#pragma once
#include "evaluator/routines.hpp"
#include "view/terminal/widget_routines.hpp"

namespace qel::event_routines {

// event? value: whether the value is an event!.
const Cell* is_event(Cell* const* args);
// find-flag? facet flag: whether facet is the word flag, or a block that
// holds flag as a word or lit-word.
const Cell* find_flag(Cell* const* args);
// send-event-os event queued?: sending events to the system is not done
// here, so always false.
const Cell* send_event_os(Cell* const* args);

inline constexpr routines::Entry view_routines[] = {
    {"event?", "\"Returns true if the value is an event\" value [any-type!] return: [logic!]", routines::WRITES_RESULT,
     nullptr, &is_event},
    {"find-flag?",
     "\"Returns true if a face's flags facet holds the flag\" facet [any-type!] \"A word or a block of words\" "
     "flag [word!] return: [logic!]",
     routines::WRITES_RESULT, nullptr, &find_flag},
    {"send-event-os",
     "\"Hands an event to the system's own event queue (not supported: always false)\" event [event!] "
     "queued? [logic!] return: [logic!]",
     routines::WRITES_RESULT, nullptr, &send_event_os},
    {"_tui-focused?", "\"Returns true if the face's widget has the focus\" face [object!] return: [logic!]",
     routines::WRITES_RESULT, nullptr, &widget_routines::focused},
    {"_tui-widget-data",
     "\"Returns the data value of the face's widget (a text list's first item shown, from 0)\" face [object!] "
     "return: [integer!]",
     routines::WRITES_RESULT, nullptr, &widget_routines::widget_data},
    {"_tui-set-face-ui", "\"Sets the text the face's widget shows in place of the face's text\" face [object!] "
     "ui [string!]",
     routines::WRITES_RESULT, nullptr, &widget_routines::set_face_ui},
};

}  // namespace qel::event_routines
