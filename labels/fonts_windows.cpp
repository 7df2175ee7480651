#include "labels/fonts.h"

// Windows brings 楷体, 宋体, Arial and Times New Roman: the faces are used
// by their own names.
void RegisterFontSubstitutions() {}
