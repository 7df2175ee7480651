#pragma once

// The label and the window name their faces as the factory knows them
// (楷体, 宋体, Arial, Times New Roman). Where the system lacks them (Linux),
// maps each to a face installed there (AR PL UKai CN, AR PL UMing CN,
// Liberation Sans, Liberation Serif) so Chinese text never shows as boxes;
// Windows has the faces themselves, and nothing is mapped. Call once, after
// the application object exists and before any window is built. One source
// per system (fonts_linux.cpp, fonts_windows.cpp), chosen by the build.
void RegisterFontSubstitutions();
