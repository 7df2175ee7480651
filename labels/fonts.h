#pragma once

// The label and the window name their faces as the factory knows them
// (楷体, 宋体, Arial, Times New Roman). Maps each to a face installed here
// (AR PL UKai CN, AR PL UMing CN, Liberation Sans, Liberation Serif) so
// Chinese text never shows as boxes. Call once, after the application object
// exists and before any window is built.
void RegisterFontSubstitutions();
