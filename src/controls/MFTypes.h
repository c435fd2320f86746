// Enumerations and small helpers shared by the edit-control family and its tree cell editor.
#pragma once

#include <QFlags>
#include <QString>

namespace qel::controls {

// The look of an edit: a flat underline, a flat single border or a sunken border.
enum TEditStyle { esUnderline, esCtl2D, esCtl3D };

// The bottom line of esUnderline drawn sunken or raised.
enum TLineStyle { lsLowered, lsRaised };

// Keys that move the focus (Keys) or that an edit swallows (HandledKeys).
enum TKeySet { ksReturn = 0x1, ksEscape = 0x2 };
Q_DECLARE_FLAGS(TKeySets, TKeySet)

// The picture on the button of a button edit.
enum TGlyphStyle {
    gsCustom,
    gsDefault,
    gsDropDown,
    gsCheck,
    gsDate,
    gsDirectory,
    gsEllipsis,
    gsFile,
    gsHelp,
    gsHome,
    gsMail,
    gsOpen,
    gsSave,
    gsSearch,
    gsTime
};

// The direction of the numeric edit's pop-up track bar.
enum TTrackBarOrientation { trHorizontal, trVertical };

// What a date-time edit edits.
enum TDateTimeKind { dtkDate, dtkTime };

} // namespace qel::controls

Q_DECLARE_OPERATORS_FOR_FLAGS(qel::controls::TKeySets)
