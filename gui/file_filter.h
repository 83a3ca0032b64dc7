// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file dialog's filter, written once in the pipe form "Description|patterns|..."
// and turned into Qt's name filters.

#include <QStringList>
#include <string_view>

namespace tarnevo5::gui {

/// The Open command's filter; its first pair is selected when the dialog opens.
inline constexpr std::string_view kLogFilter =
    "Log Files (*.kss)|*.kss|Text Files (*.txt)|*.txt|Recordings (*.wav *.flac *.ogg)|*.wav;*.flac;*.ogg|"
    "All Files (*.*)|*.*";

/// Whether a file is opened as a recording of the radio rather than a log: by its name,
/// as the Open dialog's filter offers it.
bool IsRecording(const QString& path);

/// One Qt name filter per pair, "Description (patterns)": the patterns come from the
/// pair's second half (";" separated), "*.*" becomes "*" so that names without a dot
/// show too, and a pattern list already in the description is replaced. A trailing
/// description without patterns is dropped.
QStringList NameFiltersFromPairs(std::string_view pairs);

}  // namespace tarnevo5::gui
