// The built-in button pictures of the edit family ("CHECKGLYPH", "DATEGLYPH", ... "DROPDOWNGLYPH"),
// drawn by us so that they follow the palette and any pixel density.
#pragma once

#include "controls/MFTypes.h"

#include <QColor>
#include <QPixmap>
#include <QString>

namespace qel::controls {

// The picture of a built-in glyph name in the given ink, `size` pixels square; a null pixmap for
// an unknown name.
[[nodiscard]] QPixmap MFGlyph(const QString &name, const QColor &ink, int size = 16);

// The built-in glyph name of a glyph style; empty for gsCustom, gsDefault and gsDropDown.
[[nodiscard]] QString MFGlyphName(TGlyphStyle style);

} // namespace qel::controls
