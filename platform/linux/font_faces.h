// Which font faces this process draws its own texts with.
#pragma once

namespace platform {

// Before the toolkit starts: bold Chinese text (the captions) is drawn from the regular face, emboldened,
// instead of from a bold face file of its own. Keeps the default faces when fontconfig will not load.
void DrawBoldChineseFromRegularFaces();

}  // namespace platform
