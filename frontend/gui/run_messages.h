// What the front-end core says of a run, told to a window user: the core's messages name the
// runner's options and its --help, which a window user never sees.
#pragma once

#include <QString>

namespace verdane::gui {

// The message with each runner option ("--environment-effect yes") given by its label in the group's
// dialog ("Have Environment Effect: Yes"), a model ("--model GoCGm2n") by its item of the Method menu,
// and "verdane-run GROUP --help" by the help page on data files; when an option was named so, a last
// line names the dialog (dialog_caption). Options without a control in the window stay as they are.
QString ForWindowUser(const QString& message, const QString& group, const QString& dialog_caption);

}  // namespace verdane::gui
