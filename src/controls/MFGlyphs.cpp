/*
 * Turns glyph styles into built-in glyph names and paints those names as vector pictures. MFGlyph
 * checks the name against the known list, prepares a transparent square pixmap scaled so that a 16
 * x 16 grid fills it, and lets drawGlyph stroke or fill the shape in the ink colour with
 * antialiasing. Names are compared exactly and case-sensitively. DROPDOWNGLYPH and DROPLEFTGLYPH
 * can be drawn although no glyph style maps to them.
 */
#include "controls/MFGlyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace qel::controls {

// gsCustom, gsDefault and gsDropDown give an empty name, which MFGlyph treats as unknown, so a
// caller gets a null pixmap for them.
QString MFGlyphName(TGlyphStyle style)
{
    switch (style) {
    case gsCheck:
        return QStringLiteral("CHECKGLYPH");
    case gsDate:
        return QStringLiteral("DATEGLYPH");
    case gsDirectory:
        return QStringLiteral("DIRECTORYGLYPH");
    case gsEllipsis:
        return QStringLiteral("ELLIPSISGLYPH");
    case gsFile:
        return QStringLiteral("FILEGLYPH");
    case gsHelp:
        return QStringLiteral("HELPGLYPH");
    case gsHome:
        return QStringLiteral("HOMEGLYPH");
    case gsMail:
        return QStringLiteral("MAILGLYPH");
    case gsOpen:
        return QStringLiteral("OPENGLYPH");
    case gsSave:
        return QStringLiteral("SAVEGLYPH");
    case gsSearch:
        return QStringLiteral("SEARCHGLYPH");
    case gsTime:
        return QStringLiteral("TIMEGLYPH");
    case gsCustom:
    case gsDefault:
    case gsDropDown:
        // Listing each enumerator without a default case lets the compiler warn about an unhandled
        // style when one is added.
        break;
    }
    return {};
}

namespace {
// Every picture is drawn on a 16 x 16 grid and scaled.
void drawGlyph(QPainter &p, const QString &name, const QColor &ink)
{
    // A round-capped pen in the ink, with no brush, is the starting point for each shape. A branch
    // that needs a fill or a thicker line sets its own pen or brush.
    QPen pen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("CHECKGLYPH")) {
        QPen thick(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(thick);
        // The tick is one thick stroke turning at 6.5, 12.
        p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
    } else if (name == QLatin1String("DATEGLYPH")) {
        p.drawRect(QRectF(2.5, 3.5, 11, 10));
        // A filled band across the top of the calendar, two short ring lines above it, and below
        // it a 2 x 3 grid of dots spaced 2.8 grid units apart.
        p.fillRect(QRectF(2.5, 3.5, 11, 2.5), ink);
        p.drawLine(QPointF(5, 2), QPointF(5, 4));
        p.drawLine(QPointF(11, 2), QPointF(11, 4));
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.fillRect(QRectF(4.5 + col * 2.8, 7.5 + row * 2.8, 1.6, 1.6), ink);
    } else if (name == QLatin1String("DIRECTORYGLYPH")) {
        QPainterPath folder;
        folder.moveTo(1.5, 4);
        folder.lineTo(6, 4);
        folder.lineTo(7.5, 5.5);
        folder.lineTo(14.5, 5.5);
        folder.lineTo(14.5, 13);
        folder.lineTo(1.5, 13);
        folder.closeSubpath();
        p.drawPath(folder);
        // The folder outline has its tab rising to 5.5; the line at y 7 marks off the flap.
        p.drawLine(QPointF(1.5, 7), QPointF(14.5, 7));
    } else if (name == QLatin1String("ELLIPSISGLYPH")) {
        // The dots are filled with no outline, so the radius of 1.3 is their full size.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(3.5 + i * 4.5, 11), 1.3, 1.3);
    } else if (name == QLatin1String("FILEGLYPH")) {
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}}));
    } else if (name == QLatin1String("HELPGLYPH")) {
        // The question mark is text in the painter's current font, with only size and weight set.
        // The 14 pixels are grid units and scale with the pixmap like the strokes.
        QFont font = p.font();
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    } else if (name == QLatin1String("HOMEGLYPH")) {
        p.drawPolyline(QPolygonF({{1.5, 8}, {8, 2}, {14.5, 8}}));
        p.drawPolyline(QPolygonF({{3.5, 7}, {3.5, 14}, {12.5, 14}, {12.5, 7}}));
        p.drawRect(QRectF(6.5, 9.5, 3, 4.5));
    } else if (name == QLatin1String("MAILGLYPH")) {
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawPolyline(QPolygonF({{1.5, 3.5}, {8, 9}, {14.5, 3.5}}));
    } else if (name == QLatin1String("OPENGLYPH")) {
        QPainterPath folder;
        folder.moveTo(1.5, 13);
        folder.lineTo(1.5, 3.5);
        folder.lineTo(5.5, 3.5);
        folder.lineTo(7, 5);
        folder.lineTo(12.5, 5);
        folder.lineTo(12.5, 7.5);
        p.drawPath(folder);
        // The open folder is its back outline as an open path plus the slanted front drawn as a
        // closed polygon.
        p.drawPolygon(QPolygonF({{1.5, 13}, {4, 7.5}, {15, 7.5}, {12.5, 13}}));
    } else if (name == QLatin1String("SAVEGLYPH")) {
        p.drawPolygon(QPolygonF({{2, 2}, {12, 2}, {14, 4}, {14, 14}, {2, 14}}));
        p.drawRect(QRectF(4.5, 2, 6, 4));
        p.drawRect(QRectF(4, 9, 8, 5));
    } else if (name == QLatin1String("SEARCHGLYPH")) {
        p.drawEllipse(QPointF(6.5, 6.5), 4.2, 4.2);
        QPen thick(ink, 2.4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(thick);
        p.drawLine(QPointF(9.8, 9.8), QPointF(14, 14));
    } else if (name == QLatin1String("TIMEGLYPH")) {
        p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
        // The clock hands run from the centre straight up and out towards about four o'clock.
        p.drawPolyline(QPolygonF({{8, 4}, {8, 8}, {11, 10}}));
    } else if (name == QLatin1String("DROPDOWNGLYPH")) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // A filled triangle with no outline, pointing down; DROPLEFTGLYPH below points left.
        p.drawPolygon(QPolygonF({{4, 6}, {12, 6}, {8, 11}}));
    } else if (name == QLatin1String("DROPLEFTGLYPH")) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({{10, 4}, {10, 12}, {5, 8}}));
    }
}

bool knownGlyph(const QString &name)
{
    // This list must hold the same names that drawGlyph handles. A name missing here gets a null
    // pixmap; a name missing from drawGlyph gets a blank transparent one.
    static const char *const names[] = {"CHECKGLYPH",    "DATEGLYPH",    "DIRECTORYGLYPH", "ELLIPSISGLYPH",
                                        "FILEGLYPH",     "HELPGLYPH",    "HOMEGLYPH",      "MAILGLYPH",
                                        "OPENGLYPH",     "SAVEGLYPH",    "SEARCHGLYPH",    "TIMEGLYPH",
                                        "DROPDOWNGLYPH", "DROPLEFTGLYPH"};
    for (const char *known : names)
        if (name == QLatin1String(known))
            return true;
    return false;
}
} // namespace

QPixmap MFGlyph(const QString &name, const QColor &ink, int size)
{
    // An unknown name or a size of zero or less gives a null pixmap rather than a blank picture.
    if (!knownGlyph(name) || size <= 0)
        return {};
    QPixmap pixmap(size, size);
    // The transparent fill lets only the strokes show over the button's own background.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale is size / 16. For example, size 11 gives 0.6875, so grid point 8 lands at 5.5
    // pixels.
    painter.scale(size / 16.0, size / 16.0);
    drawGlyph(painter, name, ink);
    return pixmap;
}

} // namespace qel::controls
