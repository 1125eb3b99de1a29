// The texts of the quick-start guide, one for each step of the work and one
// for each option the user turns on or types into.
#pragma once

// 0 to 6: the steps of the work (open, choose options, start, save, export,
// further help, batch); 7 to 29: the check boxes of the option pages, in
// the order of OptionCheckBoxTable; 30 to 36: the edit fields; 37: step 3
// for AVI output.
constexpr int kGuideHintCount = 38;
constexpr int kGuideAviResultHint = 37;

extern const char* const GuideHintTable[kGuideHintCount];
