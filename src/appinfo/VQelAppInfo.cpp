#include "appinfo/VQelAppInfo.h"

#include "util/Clock.h"
#include "util/TickHelpers.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>
#include <algorithm>
#include <map>
#include <stdexcept>

namespace qel::appinfo {

namespace {
std::map<std::string, TFormFactory> &formClasses()
{
    // The registry of window classes that may be named by text, as RegisterClass keeps them.
    static std::map<std::string, TFormFactory> classes;
    return classes;
}

std::string replaceAll(std::string text, const std::string &what, const std::string &with)
{
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}
} // namespace

void RegisterFormClass(const std::string &name, TFormFactory factory)
{
    formClasses()[name] = std::move(factory);
}

void UnregisterFormClass(const std::string &name)
{
    formClasses().erase(name);
}

bool IsFormClassRegistered(const std::string &name)
{
    return formClasses().count(name) != 0;
}

VQelAppInfo::VQelAppInfo(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name)), m_versionInfo(std::make_unique<TFileVersionInfo>())
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(1);
    QObject::connect(m_timer.get(), &QTimer::timeout, this, [this] { timerTick(); });
    m_timer->start();
}

VQelAppInfo::~VQelAppInfo()
{
    if (m_hookedOwner)
        m_hookedOwner->removeEventFilter(this);
    for (QWidget *w : m_fixed)
        QObject::disconnect(w, nullptr, this, nullptr);
    m_timer.reset();
    delete m_splash.data();
}

void VQelAppInfo::SetRegistryPath(std::string path)
{
    if (path.empty() || path.back() != '\\')
        path.push_back('\\');
    m_registryPath = std::move(path);
}

std::string VQelAppInfo::GetVersionText() const
{
    return m_versionInfo->ProductVersion();
}

QWidget *VQelAppInfo::ownerWindow() const
{
    for (util::TComponent *c = Owner(); c; c = c->Owner()) {
        auto *widget = qobject_cast<QWidget *>(c->Object());
        if (widget && widget->isWindow())
            return widget;
    }
    return nullptr;
}

void VQelAppInfo::Loaded()
{
    util::TComponent::Loaded();
    // The owner window's show: our filter sees it before the window's own show handler.
    if (Owner()) {
        auto *window = qobject_cast<QWidget *>(Owner()->Object());
        if (window && window->isWindow() && !window->isVisible()) {
            m_hookedOwner = window;
            window->installEventFilter(this);
        }
    }
    if (!m_splashFormClass.empty()) {
        auto it = formClasses().find(m_splashFormClass);
        if (it == formClasses().end()) {
            const std::string message =
                replaceAll("Please add the following statement:\r\nRegisterClass(__classid(%s)); or "
                           "RegisterClass(%s) {unit Classes}\r\nafter Application->Initialize",
                           "%s", m_splashFormClass);
            throw std::runtime_error(message);
        }
        m_splash = it->second ? it->second() : nullptr;
        m_splashStart = util::GetTickCount();
        if (m_splash) {
            m_splash->setVisible(m_splashVisible);
            if (m_splashVisible)
                m_splash->repaint();
        }
    }
}

bool VQelAppInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hookedOwner && event->type() == QEvent::Show) {
        // Hand the show back to the window first, then tell about the first show; the
        // window's own show handler runs after us as part of this same show.
        m_hookedOwner->removeEventFilter(this);
        m_hookedOwner = nullptr;
        if (OnOwnerFirstShow)
            OnOwnerFirstShow(this);
    }
    return QObject::eventFilter(watched, event);
}

void VQelAppInfo::discardTimer()
{
    if (m_timer)
        m_timer->stop();
}

void VQelAppInfo::timerTick()
{
    // A timer tick means the event loop runs.
    if (m_inhibitApplRunning)
        return;
    if (m_splash && m_splash->isVisible()) {
        if (util::TickElapsedNow(m_splashStart, m_splashMinTime)) {
            discardTimer();
            delete m_splash.data();
            if (QWidget *window = ownerWindow())
                window->setVisible(m_mainVisible);
        }
    } else {
        discardTimer();
    }
    if (OnApplRunning && !m_runningReported) {
        m_runningReported = true;
        OnApplRunning(this);
    }
}

bool VQelAppInfo::IsFixed(const QWidget *window) const
{
    return std::find(m_fixed.begin(), m_fixed.end(), window) != m_fixed.end();
}

void VQelAppInfo::FixPixelsPerInch(QWidget *window)
{
    if (!window || IsFixed(window))
        return;
    m_fixed.push_back(window);
    QObject::connect(window, &QObject::destroyed, this, [this, window] {
        m_fixed.erase(std::remove(m_fixed.begin(), m_fixed.end(), window), m_fixed.end());
    });
    // Qt lays windows out in device-independent pixels and scales them to the screen itself,
    // so every window counts as already scaled: only its layout is brought up to date.
    if (window->layout())
        window->layout()->activate();
    else
        window->updateGeometry();
}

} // namespace qel::appinfo
