// The subtitle localization tool: moves the English subtitle texts of the
// sound-alias files into the localization string file "subtitle.st".  Every
// alias row whose "subtitle" cell holds plain text gets a reference
// "SUBTITLE_<alias>[_<sequence>]" in its place, and the text is entered under
// that reference (without the "SUBTITLE_" part, which the string file's own
// prefix supplies).
//
// Every file the tool writes lies below fs_homepath: the alias files of the
// current game folder there, its scratch files, the local copy of the string
// file and the project copy "source_data/string_resources/subtitle.st".
// Nothing on the server calls the tool.
#pragma once

#include "universal/base.h"

#include <cstdio>

// Runs the tool over every "soundaliases/*.csv".
void COM_WriteFinalWordloomFile();
// Rewrites one alias file of the home game folder and adds its subtitles to
// the local copy of the string file.
void Com_LocalizeAliasFileSubtitles(const char *fileName, const char *loadKind);
// The reference of the local string file whose English text equals text
// (ignoring case), or null; valid until the next call.
const char *Com_FindSubtitleReference(const char *text);
// Writes one string-file entry: "REFERENCE" padded to 20 characters, the
// reference, "LANG_ENGLISH" padded to 20 characters and the quoted text.
void Com_WriteSubtitleEntry(const char *reference, const char *text, FILE *file);
