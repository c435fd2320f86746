// The terminal's window: a plain top-level widget whose controls keep their distances to the
// window edges they are anchored to, and which passes close requests, activation changes and
// its own destruction to the terminal that built it. The terminal owns the window and its
// controls as components; the window is only their visual parent.
#pragma once

#include "util/Component.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

namespace qel::terminal {

enum TAnchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TTerminalForm : public QWidget, public util::TComponent
{
    Q_OBJECT
public:
    TTerminalForm(util::TComponent *owner, std::string name, QWidget *parent);
    ~TTerminalForm() override;
    [[nodiscard]] QObject *Object() const override { return const_cast<TTerminalForm *>(this); }

    // Places a control and remembers its distances to the anchored edges at the current size.
    void PlaceControl(QWidget *control, const QRect &rect, int anchors);
    // Moves a control already placed, keeping its anchors.
    void MoveControl(QWidget *control, const QRect &rect);
    [[nodiscard]] int Anchors(QWidget *control) const;
    // Brings the controls to the window's present size (done by every resize and placement).
    void Relayout();

    std::function<void(QCloseEvent *)> OnCloseRequest;
    std::function<void()> OnActivated;
    std::function<void()> OnDeactivated;
    std::function<void()> OnBoundsChanged;
    std::function<void()> OnFormDestroyed;
    // The controls' captions or font may have changed (the window is shown, or a visible
    // control asks for another size): the owner fits its controls to them.
    std::function<void()> OnFitControls;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct TPlacement
    {
        int anchors;
        int left, top, right, bottom; // distances to the edges
        int width, height;
    };
    void applyAnchors(QWidget *control, const TPlacement &p);

    QHash<QWidget *, TPlacement> m_placements;
    QSize m_laidOutSize;
};

} // namespace qel::terminal
