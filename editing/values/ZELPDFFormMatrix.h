#pragma once
// The /Matrix of a form that turns its content with the page it is shown on. Stateless.
#include "platform/foundation/Array.h"

// [cos sin -sin cos 0 0]: the form's content turned anticlockwise by the angle in page space
// (exact for quarter turns), which keeps a picture upright on a page shown turned by it.
foundation::ArrayPtr ZELPDFRotationMatrix(int degrees);
