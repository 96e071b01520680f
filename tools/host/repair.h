// Compile errors as a modeller reads them. The front end stops at the token
// where it found a fault and recovers by skipping to the next ";", so a
// missing ";" shows at the first token of the next line and swallows the
// statement there, whose names are then reported as unknown. Here each
// error is placed where the fix belongs (a missing token just after the
// token it should follow, as compilers do), and the text is repaired and
// compiled again to find the errors after it, so an error that only
// follows from the one before is not reported.
#pragma once
#include <vector>

#include "engine/code/containers.h"
#include "host/compile.h"

// The errors of text (its first compile gave `first`, which is not empty)
// as the tool shows them, in text order, recompiling repaired copies of it
// against the library's bodies (or none). 0 when memory ran out.
int repaired_errors(const std::string &text, const BodyList *library, const ErrorList &first,
                    std::vector<CompileError> *errors);
