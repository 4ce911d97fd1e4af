#pragma once
// The reader of form definitions: the text form of the form designer's files, kept UTF-8.
//
//   object Form1: TForm1
//     Caption = 'アップデーター'     // a quoted string; '' stands for one quote
//     ClientWidth = 602              // an integer, optionally signed
//     Color = clBtnFace              // an identifier (names, True/False, handlers)
//     Font.Style = []                // a set of identifiers
//     object Button1: TButton        // nested objects: the controls
//       ...
//     end
//   end
//
// Delphi's #NNNNN character codes, binary data and string concatenation are not supported.

#include "AnsiString.h"

#include <string_view>
#include <vector>

struct TDfmValue {
    enum Kind { Integer, Identifier, String, Set };
    Kind Type = Integer;
    int Number = 0;
    AnsiString Text;                // an identifier, or a string converted to Shift-JIS
    std::vector<AnsiString> Items;  // the members of a set
};

struct TDfmProperty {
    AnsiString Name;  // dotted names stay whole: "Font.Height"
    TDfmValue Value;
    int Line = 0;
};

struct TDfmObject {
    AnsiString Name;
    AnsiString ClassName;
    std::vector<TDfmProperty> Properties;
    std::vector<TDfmObject> Children;
    int Line = 0;
};

// Raises Exception, naming the line, on anything malformed.
TDfmObject ReadFormDefinition(std::string_view text);
