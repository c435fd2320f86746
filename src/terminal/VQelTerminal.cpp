/*
 * Builds the terminal's window on top of TTerminalCore and keeps it placed, docked and in step
 * with the terminal's properties. The constructor makes a TTerminalForm holding the output area,
 * the history combo, the hex line, four buttons, the mode group and two timing fields. Each
 * control is wrapped in a TObjectComponent named after the terminal, and every key goes through
 * HandleKey first. Placement, docking, visibility and mode are kept in fields while the terminal
 * loads and are applied together in Loaded; afterwards the getters read the form itself. Typed
 * lines reach OnTermSendData through the hex line, and the combo's items are the history kept in
 * the settings store.
 */
#include "terminal/VQelTerminal.h"

#include "appinfo/VQelAppInfo.h"
#include "terminal/TTerminalForm.h"
#include "terminal/TTerminalOutput.h"
#include "util/FormHelpers.h"
#include "util/SettingsStore.h"
#include "util/TextHelpers.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>

namespace qel::terminal {

namespace {

// The mode group is a radio group to the language engine: its items are the terminal's
// ModeItems and its selected item the ModeIndex, so items set by a translation take the
// terminal's own layout and selection rules.
class TModeGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)

public:
    TModeGroup(VQelTerminal *terminal, const QString &title, QWidget *parent)
        : QGroupBox(title, parent), m_terminal(terminal)
    {
    }
    // These properties read and write the terminal itself, so the group keeps no copy. Writing
    // Items rebuilds the radio buttons through SetModeItems and applyModeLayout.
    [[nodiscard]] QStringList Items() const { return m_terminal->ModeItems(); }
    void SetItems(const QStringList &items) { m_terminal->SetModeItems(items); }
    [[nodiscard]] int ItemIndex() const { return m_terminal->ModeIndex(); }
    void SetItemIndex(int index) { m_terminal->SetModeIndex(index); }

private:
    VQelTerminal *m_terminal;
};

// Sees every key of the window's controls before they do.
class TKeyFilter : public QObject
{
public:
    TKeyFilter(VQelTerminal *terminal, QObject *parent) : QObject(parent), m_terminal(terminal) {}

protected:
    // Returning true swallows the key so the control never sees it. HandleKey returns false for
    // whatever the control should handle itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return m_terminal->HandleKey(watched, static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    VQelTerminal *m_terminal;
};

// Design positions in the window's client area (400 x 450).
constexpr QRect kRichEdit(0, 0, 398, 357);
// The manual line and the hex line share one place. applyHexLayout moves the manual line above the
// hex line while the hex line is shown.
constexpr QRect kManualLine(2, 358, 396, 21);
constexpr QRect kHexLine(2, 358, 396, 21);
// The buttons form two columns of two: Send over Clear, and Direct over Undock. fitButtons takes
// these as design widths, with a 5-pixel gap between the columns.
constexpr QRect kSendButton(8, 388, 75, 25);
constexpr QRect kDirectButton(88, 388, 75, 25);
constexpr QRect kClearButton(8, 420, 75, 25);
constexpr QRect kUndockButton(88, 420, 75, 25);
// applyModeLayout sets the group's width to 81 for one column of radio buttons and to 121 for two.
constexpr QRect kModeGroup(168, 381, 81, 61);
constexpr QRect kDebugInTime(250, 389, 140, 21);
constexpr QRect kDebugOutTime(250, 421, 140, 21);

} // namespace

VQelTerminal::VQelTerminal(util::TComponent *owner, std::string name) : TTerminalCore(owner, std::move(name))
{
    // A window is built only when the owner's object is a top-level widget. Otherwise there is no
    // form, and every control getter returns null.
    QWidget *window = owner ? qobject_cast<QWidget *>(owner->Object()) : nullptr;
    if (window && window->isWindow())
        buildWindow(window);
}

VQelTerminal::~VQelTerminal()
{
    // This runs before the form is deleted because SaveHistory reads the combo's items. It writes
    // only when the history changed since the last load or save.
    if (m_appInfo)
        SaveHistory();
    if (m_form) {
        if (m_pageControl) {
            const int index = m_pageControl->indexOf(m_form);
            if (index >= 0)
                m_pageControl->removeTab(index);
        }
        delete m_form; // forgets the controls through OnFormDestroyed
    }
}

// ---------------------------------------------------------------------------------------------
// The window

void VQelTerminal::buildWindow(QWidget *ownerWindow)
{
    m_ownerWindow = ownerWindow;
    m_form = new TTerminalForm(this, Name() + "_Form", ownerWindow);
    m_form->resize(400, 450);
    m_form->Relayout();
    m_form->setWindowTitle(QStringLiteral("Terminál")); // until Caption is applied
    // The form stays hidden until Loaded applies the stored visibility. The key filter is the
    // form's child and is deleted with it.
    m_form->hide();
    m_keyFilter = new TKeyFilter(this, m_form);

    // Each control gets the terminal's name plus a suffix as its object name, and a component of
    // its own. The suffix is kept with the component so that renameControls can follow a new name.
    auto own = [this](QWidget *widget, const char *suffix) {
        widget->setObjectName(QString::fromStdString(Name() + suffix));
        auto *component = new util::TObjectComponent(this, widget, Name() + suffix);
        m_controlComponents.emplace_back(component, suffix);
    };

    auto *rich = new TTerminalOutput(m_form);
    m_richEdit = rich;
    own(rich, "_RichEdit");
    m_form->PlaceControl(rich, kRichEdit, akLeft | akTop | akRight | akBottom);
    // The widget becomes the core's output area. Showing it calls ShowPending, so text kept raw
    // while the area was hidden is composed then.
    SetOutputArea(rich);
    rich->OnShow = [this] { ShowPending(); };

    auto *manual = new QComboBox(m_form);
    manual->setEditable(true);
    // updateHistory alone manages the history: the combo inserts nothing on Enter and offers no
    // completion.
    manual->setInsertPolicy(QComboBox::NoInsert);
    manual->setCompleter(nullptr);
    m_manualLine = manual;
    own(manual, "_ManualLine");
    m_form->PlaceControl(manual, kManualLine, akLeft | akRight | akBottom);

    auto *hex = new QLineEdit(m_form);
    hex->hide();
    m_hexLine = hex;
    own(hex, "_HexManualLine");
    m_form->PlaceControl(hex, kHexLine, akLeft | akRight | akBottom);

    auto button = [&](QPushButton *&out, const QRect &rect, const QString &caption, const QString &hint,
                      const char *suffix) {
        out = new QPushButton(caption, m_form);
        out->setToolTip(hint);
        // The button is not auto-default, so Enter on a focused button does not press it;
        // HandleKey handles Enter instead.
        out->setAutoDefault(false);
        own(out, suffix);
        m_form->PlaceControl(out, rect, akLeft | akBottom);
    };
    QPushButton *send = nullptr, *direct = nullptr, *clearButton = nullptr, *undock = nullptr;
    button(send, kSendButton, QStringLiteral("Odeslat"), QStringLiteral("Odeslat s odřádkováním"),
           "_SendLinebutton");
    button(direct, kDirectButton, QStringLiteral("Přímo"), QStringLiteral("Odeslat bez odřádkování"),
           "_BtnDirect");
    button(clearButton, kClearButton, QStringLiteral("Vymazat"), QStringLiteral("Vymazat historii"),
           "_Clear");
    button(undock, kUndockButton, QStringLiteral("Uvolnit okno"), QStringLiteral("Uvolnit okno terminálu"),
           "_BtnUndock");
    // applyDocking enables this button while the form sits in a tab.
    undock->setEnabled(false);
    m_sendButton = send;
    m_directButton = direct;
    m_clearButton = clearButton;
    m_undockButton = undock;

    auto *group = new TModeGroup(this, QStringLiteral("Režim"), m_form);
    // applyModeLayout shows the group once there are items.
    group->hide();
    m_modeGroup = group;
    m_modeButtons = new QButtonGroup(group);
    m_modeButtons->setExclusive(true);
    own(group, "_RGroupMode");
    m_form->PlaceControl(group, kModeGroup, akLeft | akBottom);

    auto timing = [&](QPointer<QLineEdit> &out, const QRect &rect, const QString &text, const char *suffix) {
        auto *edit = new QLineEdit(text, m_form);
        edit->setReadOnly(true);
        edit->setEnabled(false);
        // The timing fields stay hidden until SetDebugWindowsVisible shows them. They are
        // read-only and disabled because they only display what TimingChanged writes.
        edit->hide();
        out = edit;
        own(edit, suffix);
        m_form->PlaceControl(edit, rect, akLeft | akRight | akBottom);
    };
    timing(m_debugInTime, kDebugInTime, QStringLiteral("DebugInTime"), "_DebugInTime");
    timing(m_debugOutTime, kDebugOutTime, QStringLiteral("DebugOutTime"), "_DebugOutTime");

    // Both the combo and its inner line edit are filtered, since typed keys reach the line edit;
    // HandleKey counts both as the manual line.
    for (QWidget *w :
         {static_cast<QWidget *>(rich), static_cast<QWidget *>(manual),
          static_cast<QWidget *>(manual->lineEdit()), static_cast<QWidget *>(hex),
          static_cast<QWidget *>(send), static_cast<QWidget *>(direct), static_cast<QWidget *>(clearButton),
          static_cast<QWidget *>(undock), static_cast<QWidget *>(group),
          static_cast<QWidget *>(m_debugInTime.data()), static_cast<QWidget *>(m_debugOutTime.data())})
        installKeyFilter(w);

    QObject::connect(send, &QPushButton::clicked, m_form, [this] { Send(); });
    QObject::connect(direct, &QPushButton::clicked, m_form, [this] { RawSend(); });
    QObject::connect(clearButton, &QPushButton::clicked, m_form, [this] { ClearOutput(); });
    QObject::connect(undock, &QPushButton::clicked, m_form, [this] {
        SetDocked(false);
        // After undocking, pending events are processed before applyTaskbar makes the floating
        // window's parent match ShowOnTaskbar.
        QCoreApplication::processEvents();
        if (isFloating())
            applyTaskbar();
    });
    QObject::connect(manual, &QComboBox::editTextChanged, m_form, [this] { manualLineChanged(); });
    QObject::connect(hex, &QLineEdit::textChanged, m_form, [this] { hexLineChanged(); });

    m_form->OnCloseRequest = [this](QCloseEvent *event) { closeRequested(event); };
    m_form->OnBoundsChanged = [this] { boundsChanged(); };
    // Leaving the window saves the history. Activating a floating window checks its task-bar
    // parent again.
    m_form->OnDeactivated = [this] { SaveHistory(); };
    m_form->OnActivated = [this] {
        if (isFloating())
            applyTaskbar();
    };
    // When the form is destroyed, the terminal drops its pointers and components. OnFitControls
    // lets the form ask for buttons sized to their captions.
    m_form->OnFormDestroyed = [this] { forgetControls(); };
    m_form->OnFitControls = [this] { fitButtons(); };
}

void VQelTerminal::installKeyFilter(QWidget *widget)
{
    // This does nothing once forgetControls has cleared the filter.
    if (widget && m_keyFilter)
        widget->installEventFilter(m_keyFilter);
}

void VQelTerminal::forgetControls()
{
    // The core stops writing to the area before the pointers are cleared. The component list is
    // moved out before its entries are deleted, so the member is already empty during the
    // deletions.
    SetOutputArea(nullptr);
    m_form = nullptr;
    m_richEdit = nullptr;
    m_manualLine = nullptr;
    m_hexLine = nullptr;
    m_sendButton = nullptr;
    m_directButton = nullptr;
    m_clearButton = nullptr;
    m_undockButton = nullptr;
    m_modeGroup = nullptr;
    m_debugInTime = nullptr;
    m_debugOutTime = nullptr;
    m_keyFilter = nullptr;
    m_modeButtons = nullptr;
    auto components = std::move(m_controlComponents);
    m_controlComponents.clear();
    for (auto &[component, suffix] : components)
        delete component;
}

QWidget *VQelTerminal::Form() const
{
    return m_form;
}

QTabWidget *VQelTerminal::ParentPageControl() const
{
    return m_pageControl.data();
}

// Composing pending text changes the core's state, hence the const_cast below.
TTerminalOutput *VQelTerminal::RichEdit() const
{
    // Whoever reads the output area sees everything added so far, hidden or not.
    const_cast<VQelTerminal *>(this)->ShowPending();
    return m_richEdit.data();
}

QComboBox *VQelTerminal::ManualLine() const
{
    return m_manualLine.data();
}

QLineEdit *VQelTerminal::HexManualLine() const
{
    return m_hexLine.data();
}

QPushButton *VQelTerminal::SendLinebutton() const
{
    return m_sendButton.data();
}

QPushButton *VQelTerminal::BtnDirect() const
{
    return m_directButton.data();
}

QPushButton *VQelTerminal::ClearButton() const
{
    return m_clearButton.data();
}

QPushButton *VQelTerminal::BtnUndock() const
{
    return m_undockButton.data();
}

QGroupBox *VQelTerminal::RGroupMode() const
{
    return m_modeGroup.data();
}

QLineEdit *VQelTerminal::DebugInTime() const
{
    return m_debugInTime.data();
}

QLineEdit *VQelTerminal::DebugOutTime() const
{
    return m_debugOutTime.data();
}

void VQelTerminal::SetName(std::string name)
{
    // The form and every control are renamed too, so their names keep the terminal's name as
    // prefix.
    util::TComponent::SetName(std::move(name));
    renameControls();
}

// A terminal named T names its form T_Form and its output area T_RichEdit, both as component names
// and as Qt object names.
void VQelTerminal::renameControls()
{
    if (m_form) {
        m_form->SetName(Name() + "_Form");
        m_form->setObjectName(QString::fromStdString(Name() + "_Form"));
    }
    for (auto &[component, suffix] : m_controlComponents) {
        component->SetName(Name() + suffix);
        if (QObject *object = component->Object())
            object->setObjectName(QString::fromStdString(Name() + suffix));
    }
}

void VQelTerminal::Notification(util::TComponent *component, util::TOperation operation)
{
    TTerminalCore::Notification(component, operation);
    // The app info is forgotten when it is freed; FreeNotification in SetQelAppInfo asks for this
    // notice. Loading and saving the history then stop instead of using a freed object.
    if (operation == util::TOperation::opRemove && component == m_appInfo)
        m_appInfo = nullptr;
}

void VQelTerminal::Loaded()
{
    TTerminalCore::Loaded();
    if (!m_form)
        return;
    // m_placing keeps boundsChanged from storing the in-between geometry. setGeometry gives the
    // stored size at the current place, and move then puts the frame at the stored corner.
    m_placing = true;
    m_form->setGeometry(m_form->x(), m_form->y(), m_formWidth, m_formHeight);
    m_form->move(m_formLeft, m_formTop);
    m_placing = false;
    // Docking and visibility were skipped while loading and are applied now. Docking comes first,
    // so the form is shown in its final parent.
    applyDocking();
    m_form->setVisible(m_visible);
    if (m_richEdit)
        m_richEdit->ensureCursorVisible();
    if (isFloating())
        applyTaskbar();
    SetDebugWindowsVisible(DebugWindowsVisible());
    applyHexLayout();
    applyModeIndex();
    if (isFloating())
        util::KeepFormOnScreen(m_form, false);
    if (m_ownerWindow)
        m_form->setFont(m_ownerWindow->font());
    // OnFormCreate sees the form after placement, docking, layout and mode have been applied.
    if (OnFormCreate)
        OnFormCreate(this, m_form, m_richEdit.data());
    // The history just loaded counts as saved, so an unchanged list is not written back.
    LoadHistory();
    m_historySaved = true;
}

void VQelTerminal::SetCaption(const QString &caption)
{
    // The caption is also kept for the tab that applyDocking adds later.
    m_caption = caption;
    if (m_form) {
        m_form->setWindowTitle(caption);
        if (m_pageControl) {
            const int index = m_pageControl->indexOf(m_form);
            if (index >= 0)
                m_pageControl->setTabText(index, caption);
        }
    }
}

void VQelTerminal::SetQelAppInfo(appinfo::VQelAppInfo *info)
{
    if (info == m_appInfo)
        return;
    // The old app info's removal notice is withdrawn and the new one's requested, so Notification
    // hears only about the current one.
    if (m_appInfo)
        RemoveFreeNotification(m_appInfo);
    m_appInfo = info;
    if (m_appInfo)
        FreeNotification(m_appInfo);
}

void VQelTerminal::SetDebugWindowsVisible(bool value)
{
    TTerminalCore::SetDebugWindowsVisible(value);
    if (m_debugInTime)
        m_debugInTime->setVisible(value);
    if (m_debugOutTime)
        m_debugOutTime->setVisible(value);
}

void VQelTerminal::TimingChanged(bool in, const std::string &text)
{
    // A true in picks DebugInTime, false picks DebugOutTime. Without a window nothing is shown.
    QLineEdit *field = in ? m_debugInTime.data() : m_debugOutTime.data();
    if (field)
        field->setText(QString::fromStdString(text));
}

// ---------------------------------------------------------------------------------------------
// Placement, docking, visibility

bool VQelTerminal::isFloating() const
{
    // A form inside a tab is a child widget, while a floating form is a window of its own.
    return m_form && m_form->isWindow();
}

bool VQelTerminal::Docked() const
{
    // Without a form, or while loading, the stored wish is returned; afterwards the form's actual
    // place.
    if (!m_form || IsLoading())
        return m_docked;
    return !m_form->isWindow();
}

void VQelTerminal::SetDocked(bool value)
{
    m_docked = value;
    applyDocking();
}

void VQelTerminal::SetParentPageControl(QTabWidget *pageControl)
{
    if (pageControl == m_pageControl)
        return;
    // While the form sits in the old page control's tab, applyDocking runs once with m_docked
    // cleared, so it takes the form out of that tab and floats it. The wish is then restored and
    // applied with the new page control.
    if (m_form && !isFloating()) {
        // Leave the old page control first.
        const bool docked = m_docked;
        m_docked = false;
        applyDocking();
        m_docked = docked;
    }
    m_pageControl = pageControl;
    applyDocking();
}

QWidget *VQelTerminal::floatingParent() const
{
    // Without a task-bar entry of its own the window belongs to the owner window (and stays in
    // front of it); with one it is a window of its own.
    return m_showOnTaskbar ? nullptr : m_ownerWindow.data();
}

void VQelTerminal::applyDocking()
{
    if (!m_form || IsLoading())
        return;
    // Docking needs both the wish and a page control. A wish without a page control leaves the
    // form floating.
    const bool wantDocked = m_docked && m_pageControl;
    if (wantDocked && isFloating()) {
        // The window returns to its normal state first, so the size and place stored for the next
        // undocking are those of the normal window.
        if (m_form->isMaximized() || m_form->isMinimized())
            m_form->showNormal();
        m_formLeft = m_form->x();
        m_formTop = m_form->y();
        m_formWidth = m_form->width();
        m_formHeight = m_form->height();
        // Reparenting hides the widget, so its visibility is noted before and restored after.
        // m_placing keeps boundsChanged from recording the tab's geometry.
        const bool visible = !m_form->isHidden();
        m_placing = true;
        const int index = m_pageControl->addTab(m_form, m_caption);
        m_placing = false;
        m_form->setVisible(visible);
        if (visible)
            m_pageControl->setCurrentIndex(index);
    } else if (!m_docked && !isFloating()) {
        // Undocking makes the form a window again, with the stored size and place. Its parent is
        // the owner window or none, as floatingParent says, and it stays on top when FormOnTop is
        // set.
        const bool visible = !m_form->isHidden();
        if (m_pageControl) {
            const int index = m_pageControl->indexOf(m_form);
            if (index >= 0)
                m_pageControl->removeTab(index);
        }
        m_placing = true;
        m_form->setParent(floatingParent(),
                          Qt::Window | (m_formOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
        m_form->setGeometry(m_formLeft, m_formTop, m_formWidth, m_formHeight);
        m_form->move(m_formLeft, m_formTop);
        m_placing = false;
        m_form->setVisible(visible);
    }
    // The undock button is usable only while the form is docked.
    if (m_undockButton)
        m_undockButton->setEnabled(!isFloating());
}

void VQelTerminal::applyTaskbar()
{
    // Only a floating window is reparented, and only when its parent differs from what
    // ShowOnTaskbar asks. Geometry and visibility survive the setParent.
    if (!isFloating())
        return;
    QWidget *wanted = floatingParent();
    if (m_form->parentWidget() == wanted)
        return;
    const bool visible = !m_form->isHidden();
    const QRect geometry = m_form->geometry();
    m_placing = true;
    m_form->setParent(wanted, m_form->windowFlags() | Qt::Window);
    m_form->setGeometry(geometry);
    m_placing = false;
    m_form->setVisible(visible);
}

void VQelTerminal::boundsChanged()
{
    // Only the user's moves and resizes of the floating window are stored. Those the terminal
    // makes itself (m_placing), a docked form's tab geometry and changes during loading are all
    // ignored.
    if (m_placing || !isFloating() || IsLoading())
        return;
    m_formLeft = m_form->x();
    m_formTop = m_form->y();
    m_formWidth = m_form->width();
    m_formHeight = m_form->height();
}

bool VQelTerminal::Visible() const
{
    // No form means not visible, and while loading the stored wish stands.
    if (!m_form || IsLoading())
        return m_form ? m_visible : false;
    return !m_form->isHidden();
}

void VQelTerminal::SetVisible(bool value)
{
    m_visible = value;
    if (!m_form || IsLoading())
        return;
    // When nothing changes, nothing is done. Showing a docked form also brings its tab to the
    // front.
    if (value == !m_form->isHidden())
        return;
    m_form->setVisible(value);
    if (value && !isFloating() && m_pageControl) {
        const int index = m_pageControl->indexOf(m_form);
        if (index >= 0)
            m_pageControl->setCurrentIndex(index);
    }
}

void VQelTerminal::SetFormLeft(int value)
{
    m_formLeft = value;
    // The stored corner moves a floating window at once. While loading it moves the form whatever
    // its state.
    if (isFloating() || (m_form && IsLoading()))
        m_form->move(m_formLeft, m_formTop);
}

void VQelTerminal::SetFormTop(int value)
{
    m_formTop = value;
    if (isFloating() || (m_form && IsLoading()))
        m_form->move(m_formLeft, m_formTop);
}

void VQelTerminal::SetFormWidth(int value)
{
    m_formWidth = value;
    // A docked form's size belongs to its tab, so only a floating window is resized. Otherwise the
    // value waits for the next undocking.
    if (isFloating())
        m_form->resize(m_formWidth, m_formHeight);
}

void VQelTerminal::SetFormHeight(int value)
{
    m_formHeight = value;
    if (isFloating())
        m_form->resize(m_formWidth, m_formHeight);
}

void VQelTerminal::SetShowOnTaskbar(bool value)
{
    m_showOnTaskbar = value;
    // While loading, Loaded applies the value instead.
    if (!IsLoading())
        applyTaskbar();
}

void VQelTerminal::SetFormOnTop(bool value)
{
    m_formOnTop = value;
    // Changing a window flag hides the window, so its visibility is restored afterwards. A docked
    // form gets the hint when applyDocking floats it.
    if (isFloating()) {
        const bool visible = !m_form->isHidden();
        m_form->setWindowFlag(Qt::WindowStaysOnTopHint, value);
        m_form->setVisible(visible);
    }
}

void VQelTerminal::closeRequested(QCloseEvent *event)
{
    // What closing the window does depends on CloseAction. trmcaHide accepts the close, which
    // simply hides the window.
    switch (m_closeAction) {
    case trmcaHide:
        event->accept(); // a closed window is a hidden one
        break;
    // The tab is removed first. The destroy callback is cleared so forgetControls does not run a
    // second time. The form is deleted later because this code runs inside the form's own close
    // event.
    case trmcaFree: {
        event->accept();
        TTerminalForm *form = m_form;
        if (m_pageControl) {
            const int index = m_pageControl->indexOf(form);
            if (index >= 0)
                m_pageControl->removeTab(index);
        }
        form->OnFormDestroyed = nullptr;
        forgetControls();
        form->deleteLater();
        break;
    }
    // The close is refused so the window stays, and it is minimized instead.
    case trmcaMinimize:
        event->ignore();
        m_form->showMinimized();
        break;
    // The close is refused and the form docks. Without a page control applyDocking changes
    // nothing, so the window stays as it was.
    case trmcaDock:
        event->ignore();
        SetDocked(true);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Hex line and mode group

void VQelTerminal::SetShowHexEdit(bool value)
{
    m_showHexEdit = value;
    // While loading, Loaded applies the layout instead.
    if (!IsLoading())
        applyHexLayout();
}

void VQelTerminal::applyHexLayout()
{
    if (!m_form || !m_hexLine || !m_manualLine || !m_richEdit)
        return;
    // The hex line keeps its place. The manual line sits 2 pixels above it or takes its place, and
    // the output area ends 2 pixels above the manual line. With the design values and the hex line
    // shown, the manual top is 358 - 2 - 21 = 335 and the output height 335 - 2 - 0 = 333; with it
    // hidden, the height is 356.
    const QRect hex = m_hexLine->geometry();
    QRect manual = m_manualLine->geometry();
    if (m_showHexEdit) {
        manual.moveTop(hex.top() - 2 - manual.height());
        m_hexLine->show();
    } else {
        m_hexLine->hide();
        manual.moveTop(hex.top());
    }
    m_form->MoveControl(m_manualLine, manual);
    QRect rich = m_richEdit->geometry();
    rich.setHeight(std::max(0, manual.top() - 2 - rich.top()));
    m_form->MoveControl(m_richEdit, rich);
}

void VQelTerminal::SetModeItems(const QStringList &items)
{
    m_modeItems = items;
    applyModeLayout();
}

void VQelTerminal::applyModeLayout()
{
    if (!m_modeGroup || !m_modeButtons)
        return;
    // The old buttons and layout are deleted before the new ones are made, and the new buttons
    // start unchecked.
    for (QAbstractButton *b : m_modeButtons->buttons()) {
        m_modeButtons->removeButton(b);
        delete b;
    }
    delete m_modeGroup->layout();
    const int count = static_cast<int>(m_modeItems.size());
    // One column is used below four items and two from four on, filled column by column. Five
    // items give three rows: items 0 to 2 in the first column, 3 and 4 in the second.
    const int columns = count < 4 ? 1 : 2;
    const int rows = (count + columns - 1) / columns;
    auto *layout = new QGridLayout(m_modeGroup);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto *radio = new QRadioButton(m_modeItems[i], m_modeGroup);
        m_modeButtons->addButton(radio, i);
        layout->addWidget(radio, rows ? i % rows : 0, rows ? i / rows : 0);
        installKeyFilter(radio);
    }
    QRect group = m_modeGroup->geometry();
    // 81 pixels for one column, 121 for two.
    group.setWidth(40 * columns + 41);
    m_form->MoveControl(m_modeGroup, group);
    for (QLineEdit *field : {m_debugInTime.data(), m_debugOutTime.data()}) {
        if (!field)
            continue;
        QRect r = field->geometry();
        // The timing fields start right of the group, moved by the buttons' shift, and keep their
        // right edge at 398. One column gives 258 + 140; two columns and no shift give 298 + 100.
        r.setLeft(258 + 40 * (columns - 1) + m_buttonShift);
        r.setWidth(140 - 40 * (columns - 1) - m_buttonShift);
        m_form->MoveControl(field, r);
    }
    // With no items the group is hidden. Because the rebuilt buttons start unchecked, the first
    // one is checked and m_modeIndex becomes 0 whenever there are items.
    m_modeGroup->setVisible(count > 0);
    if (count > 0 && !m_modeButtons->checkedButton())
        m_modeButtons->button(0)->setChecked(true);
    if (count > 0)
        m_modeIndex = m_modeButtons->checkedId();
}

// The buttons keep their design width (75) unless their captions need more; the second column
// of buttons, the mode group and the timing fields move right by what the buttons grew.
void VQelTerminal::fitButtons()
{
    if (!m_form || !m_sendButton || !m_directButton || !m_clearButton || !m_undockButton)
        return;
    // The caption needs its text width inside the button's contents rectangle; the style's own
    // minimum button width is no reason to widen a button beyond its design.
    auto needed = [](QPushButton *b) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.rect = b->rect();
        const int margins = b->width() - b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
        QString text = b->text();
        text.remove(QLatin1Char('&'));
        // Ampersands are mnemonic marks and take no width. The result is never below the design
        // width of 75.
        return std::max(kSendButton.width(), b->fontMetrics().horizontalAdvance(text) + margins + 4);
    };
    // Each column takes the wider of its two buttons. For example, a first column of 75 and a
    // second of 90 give secondLeft 8 + 75 + 5 = 88 and shift 88 + 90 - 163 = 15. The mode group
    // and timing fields move by the change of shift since the last call.
    const int first = std::max(needed(m_sendButton), needed(m_clearButton));
    const int second = std::max(needed(m_directButton), needed(m_undockButton));
    const int gap = kDirectButton.left() - kSendButton.right() - 1;
    const int secondLeft = kSendButton.left() + first + gap;
    const int shift = secondLeft + second - (kDirectButton.right() + 1);
    // If nothing changed since the last call, no control is moved.
    if (m_sendButton->width() == first && m_directButton->width() == second && shift == m_buttonShift)
        return;
    for (QPushButton *b : {m_sendButton.data(), m_clearButton.data()})
        m_form->MoveControl(b, QRect(kSendButton.left(), b->y(), first, b->height()));
    for (QPushButton *b : {m_directButton.data(), m_undockButton.data()})
        m_form->MoveControl(b, QRect(secondLeft, b->y(), second, b->height()));
    const int moved = shift - m_buttonShift;
    m_buttonShift = shift;
    if (m_modeGroup)
        m_form->MoveControl(m_modeGroup, m_modeGroup->geometry().translated(moved, 0));
    for (QLineEdit *field : {m_debugInTime.data(), m_debugOutTime.data()}) {
        if (!field)
            continue;
        QRect r = field->geometry();
        r.setLeft(r.left() + moved); // the right edge stays anchored to the window's
        m_form->MoveControl(field, r);
    }
}

int VQelTerminal::ModeIndex() const
{
    // While loading, or without buttons, the stored index is returned. Otherwise it is the checked
    // button's id, which is -1 when none is checked.
    if (!m_modeButtons || IsLoading())
        return m_modeIndex;
    return m_modeButtons->checkedId();
}

void VQelTerminal::SetModeIndex(int value)
{
    // The value is clamped to the range -1 to count-1. With three items, 7 becomes 2 and -5
    // becomes -1; with no items, every value becomes -1.
    if (value < -1)
        value = -1;
    const int count = static_cast<int>(m_modeItems.size());
    if (value >= count)
        value = count - 1;
    m_modeIndex = value;
    if (!IsLoading())
        applyModeIndex();
}

void VQelTerminal::applyModeIndex()
{
    if (!m_modeButtons)
        return;
    // An exclusive group refuses to uncheck its checked button. Exclusiveness is therefore lifted
    // while the check is removed, for -1 or for an index with no button.
    if (m_modeIndex >= 0 && m_modeButtons->button(m_modeIndex)) {
        m_modeButtons->button(m_modeIndex)->setChecked(true);
    } else if (QAbstractButton *checked = m_modeButtons->checkedButton()) {
        m_modeButtons->setExclusive(false);
        checked->setChecked(false);
        m_modeButtons->setExclusive(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Input lines, sending, history

std::string VQelTerminal::TextToBytes(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QString VQelTerminal::BytesToText(const std::string &bytes)
{
    const QString utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Bytes that are not valid UTF-8 decode to replacement characters and do not come back the
    // same. A lone byte 0xFF becomes U+FFFD, three bytes when encoded again, so it is shown as
    // Latin-1 U+00FF instead.
    if (TextToBytes(utf8) == bytes)
        return utf8;
    // Not UTF-8: one character per byte, so that every byte survives.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void VQelTerminal::manualLineChanged()
{
    if (m_syncGuard || !m_hexLine || !m_manualLine)
        return;
    // The guard stops the echo: setting the hex line's text raises its textChanged, and that
    // handler would rewrite the manual line in turn.
    ++m_syncGuard;
    m_hexLine->setText(QString::fromLatin1(util::BytesToHexText(TextToBytes(m_manualLine->currentText()))));
    --m_syncGuard;
}

void VQelTerminal::hexLineChanged()
{
    if (m_syncGuard || !m_hexLine || !m_manualLine)
        return;
    // This is the reverse direction: util::HexOrTextToBytes reads the hex line, and BytesToText
    // shows the bytes in the manual line.
    ++m_syncGuard;
    m_manualLine->setEditText(BytesToText(util::HexOrTextToBytes(TextToBytes(m_hexLine->text()))));
    --m_syncGuard;
}

QStringList VQelTerminal::History() const
{
    QStringList list;
    if (m_manualLine)
        for (int i = 0; i < m_manualLine->count(); ++i)
            list << m_manualLine->itemText(i);
    return list;
}

void VQelTerminal::updateHistory(const QString &line)
{
    QComboBox *combo = m_manualLine;
    int found = -1;
    // Matching ignores case. A line already at the top leaves the history untouched and still
    // counted as saved.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(line, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found == 0)
        return;
    m_historySaved = false;
    // Signals are blocked so the combo's changes do not rewrite the hex line, and the edit text is
    // put back after inserting. A full list loses its last item before the new line goes to the
    // top.
    const QSignalBlocker blocker(combo);
    const QString edit = combo->currentText();
    if (found > 0)
        combo->removeItem(found);
    if (combo->count() >= kHistoryMax)
        combo->removeItem(kHistoryMax - 1);
    combo->insertItem(0, line);
    combo->setCurrentIndex(-1);
    combo->setEditText(edit);
}

void VQelTerminal::Send()
{
    if (!m_manualLine || !m_hexLine)
        return;
    const QString line = m_manualLine->currentText();
    // The bytes come from the hex line, which mirrors the manual line; the manual text only feeds
    // the history.
    std::string data = util::HexOrTextToBytes(TextToBytes(m_hexLine->text()));
    if (!line.isEmpty())
        updateHistory(line);
    // The terminator is CR (13) unless a key set 26 or 27 through sendWith. It is reset after
    // every send and is added only when someone receives the data.
    if (m_terminator == 0)
        m_terminator = 13;
    if (OnTermSendData) {
        data.push_back(static_cast<char>(m_terminator));
        OnTermSendData(this, data.data(), static_cast<int>(data.size()), true);
    }
    m_terminator = 0;
    // Clearing the hex line reaches the manual line through hexLineChanged.
    if (m_hexLine)
        m_hexLine->clear();
}

void VQelTerminal::RawSend()
{
    if (!m_hexLine)
        return;
    const std::string data = util::HexOrTextToBytes(TextToBytes(m_hexLine->text()));
    // The data is sent as it is, with no terminator and the flag false.
    if (OnTermSendData)
        OnTermSendData(this, data.data(), static_cast<int>(data.size()), false);
    m_terminator = 0;
    if (m_hexLine)
        m_hexLine->clear();
}

std::string VQelTerminal::HistoryRegistryKey() const
{
    if (!m_appInfo)
        return {};
    // Without app info the key is empty. LoadHistory and SaveHistory add a backslash and the
    // terminal's name, so each terminal keeps its own list.
    return m_appInfo->RegistryPath() + m_appInfo->AppName() + "\\QelTerminalHistory";
}

void VQelTerminal::LoadHistory()
{
    if (!m_appInfo || !m_manualLine)
        return;
    const std::string key = HistoryRegistryKey() + "\\" + Name();
    util::TSettingsStore store;
    QStringList items;
    // Every value under the key is one entry, in the order ValueNames gives them. BytesToText
    // shows stored bytes that are not UTF-8 as Latin-1.
    for (const std::string &name : store.ValueNames(key))
        items << BytesToText(store.ReadString(key, name));
    // Signals are blocked so filling the combo does not rewrite the hex line, and the text being
    // edited is kept.
    const QSignalBlocker blocker(m_manualLine.data());
    const QString edit = m_manualLine->currentText();
    m_manualLine->clear();
    m_manualLine->addItems(items);
    m_manualLine->setCurrentIndex(-1);
    m_manualLine->setEditText(edit);
}

void VQelTerminal::SaveHistory()
{
    if (!m_appInfo || !m_manualLine || m_historySaved)
        return;
    const std::string key = HistoryRegistryKey() + "\\" + Name();
    util::TSettingsStore store;
    // Errors are ignored: the list stays as it is and is written again at the next chance.
    (void)store.DeleteKey(key);
    bool ok = true;
    // The key is rebuilt with one value per entry, named by its index from 0, and the list counts
    // as saved afterwards.
    for (int i = 0; i < m_manualLine->count(); ++i)
        ok = store.WriteString(key, std::to_string(i), TextToBytes(m_manualLine->itemText(i))) && ok;
    m_historySaved = true;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool VQelTerminal::HandleKey(QObject *target, QKeyEvent *event)
{
    if (!m_manualLine || !m_richEdit)
        return false;
    // Only Shift, Control, Alt and Meta count, so keypad keys are judged like the main ones.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    QComboBox *manual = m_manualLine;
    const bool onManual = target == manual || target == manual->lineEdit();
    const bool listDropped = manual->view() && manual->view()->isVisible();

    // Paging and line scrolling work wherever the focus is in the window.
    if (mods == Qt::NoModifier) {
        QScrollBar *bar = m_richEdit->verticalScrollBar();
        switch (key) {
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            return true;
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // On the manual line, Up and Down drop down the history list when it has items. While
            // the list is already dropped, the key is passed on.
            if (onManual) {
                if (!listDropped && manual->count() > 0)
                    manual->showPopup();
                return !listDropped;
            }
            // Everywhere else, Up and Down scroll the output by one line.
            bar->triggerAction(key == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub
                                                 : QAbstractSlider::SliderSingleStepAdd);
            return true;
        default:
            break;
        }
    }

    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool isCtrlZ = key == Qt::Key_Z && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
    const bool isEsc = key == Qt::Key_Escape;
    auto sendWith = [this](int terminator) {
        m_terminator = terminator;
        Send();
    };
    // The sending keys of the manual line: Enter sends it, Ctrl+Z and Esc send it with their
    // terminator (Esc only closes the history list while it is dropped down).
    auto sendingKey = [&] {
        if (isEnter) {
            manual->hidePopup();
            Send();
            return true;
        }
        if (isCtrlZ) {
            sendWith(26);
            return true;
        }
        if (isEsc) {
            if (!listDropped)
                sendWith(27);
            return true;
        }
        return false;
    };

    // Keys typed on the output area or on either send button go to the manual line. Enter, Ctrl+Z
    // and Esc send it through Send, Backspace removes its last character, and printable text is
    // added to it. The user can therefore type while the output has the focus.
    const bool onOutput = target == m_richEdit.data();
    const bool onSendButton = target == m_sendButton.data() || target == m_directButton.data();
    if (onOutput || onSendButton) {
        if (onSendButton && key == Qt::Key_Space)
            return false; // the blank presses the button
        if (sendingKey())
            return true;
        if (key == Qt::Key_Backspace && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            QString text = manual->currentText();
            text.chop(1);
            manual->setEditText(text);
            return true;
        }
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !(mods & Qt::ControlModifier)) {
            manual->setEditText(manual->currentText() + text);
            return true;
        }
        return false;
    }

    // On the manual line itself only the sending keys are taken, and the line edit handles the
    // rest.
    if (onManual)
        return sendingKey();

    if (target == m_hexLine.data()) {
        // Enter on the hex line sends its bytes raw. Esc empties the hex line and hands the focus
        // back to the manual line when that line can take it.
        if (isEnter) {
            RawSend();
            return true;
        }
        if (isEsc) {
            m_hexLine->clear();
            if (m_form && m_form->isVisible() && manual->isEnabled() && manual->isVisible())
                manual->setFocus();
            return true;
        }
    }
    return false;
}

} // namespace qel::terminal

#include "VQelTerminal.moc"
