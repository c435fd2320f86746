// The application's identity for the rest of the library: its name and the settings-store key
// under which components keep their settings, the version information of its own executable,
// a hook that tells the owner window when it is shown for the first time, an optional splash
// window, and a report that the event loop runs.
#pragma once

#include "appinfo/TFileVersionInfo.h"
#include "util/Component.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qel::appinfo {

// Window classes that can be named as splash windows, as the application registers them.
using TFormFactory = std::function<QWidget *()>;
void RegisterFormClass(const std::string &name, TFormFactory factory);
void UnregisterFormClass(const std::string &name);
[[nodiscard]] bool IsFormClassRegistered(const std::string &name);

class VQelAppInfo : public QObject, public util::TComponent
{
    Q_OBJECT
public:
    explicit VQelAppInfo(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelAppInfo() override;

    [[nodiscard]] const std::string &AppName() const { return m_appName; }
    void SetAppName(std::string name) { m_appName = std::move(name); }
    // Always ends in "\" (one is added when missing).
    [[nodiscard]] const std::string &RegistryPath() const { return m_registryPath; }
    void SetRegistryPath(std::string path);
    [[nodiscard]] bool InhibitApplRunning() const { return m_inhibitApplRunning; }
    void SetInhibitApplRunning(bool value) { m_inhibitApplRunning = value; }
    [[nodiscard]] bool ResizeNonresizeable() const { return m_resizeNonresizeable; }
    void SetResizeNonresizeable(bool value) { m_resizeNonresizeable = value; }
    [[nodiscard]] const std::string &SplashFormClass() const { return m_splashFormClass; }
    void SetSplashFormClass(std::string name) { m_splashFormClass = std::move(name); }
    [[nodiscard]] bool MainVisible() const { return m_mainVisible; }
    void SetMainVisible(bool value) { m_mainVisible = value; }
    [[nodiscard]] bool SplashVisible() const { return m_splashVisible; }
    void SetSplashVisible(bool value) { m_splashVisible = value; }
    [[nodiscard]] uint32_t SplashMinTime() const { return m_splashMinTime; }
    void SetSplashMinTime(uint32_t ms) { m_splashMinTime = ms; }
    [[nodiscard]] const std::vector<std::string> &ExceptionList() const { return m_exceptionList; }
    void SetExceptionList(std::vector<std::string> list) { m_exceptionList = std::move(list); }
    [[nodiscard]] double SourceLastModified() const { return m_sourceLastModified; }
    void SetSourceLastModified(double value) { m_sourceLastModified = value; }

    std::function<void(VQelAppInfo *)> OnApplRunning;
    std::function<void(VQelAppInfo *)> OnOwnerFirstShow;

    // The ProductVersion of the executable's version information ("1.3.0.0").
    [[nodiscard]] std::string GetVersionText() const;
    [[nodiscard]] TFileVersionInfo &VersionInfo() { return *m_versionInfo; }
    [[nodiscard]] const TFileVersionInfo &VersionInfo() const { return *m_versionInfo; }

    // Rescaling of a window laid out at 96 pixels per inch. Qt scales windows itself, so a
    // window only has its layout recomputed; each window is handled once.
    void FixPixelsPerInch(QWidget *window);
    [[nodiscard]] bool IsFixed(const QWidget *window) const;

    [[nodiscard]] QWidget *SplashForm() const { return m_splash.data(); }
    [[nodiscard]] bool ApplRunningReported() const { return m_runningReported; }
    [[nodiscard]] bool TimerActive() const { return m_timer && m_timer->isActive(); }

protected:
    void Loaded() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void timerTick();
    [[nodiscard]] QWidget *ownerWindow() const;
    void discardTimer();

    std::string m_appName = "[Unknown]";
    std::string m_registryPath = "Software\\QEL s.r.o.\\";
    bool m_inhibitApplRunning = false;
    bool m_resizeNonresizeable = false;
    std::string m_splashFormClass;
    bool m_mainVisible = true;
    bool m_splashVisible = true;
    uint32_t m_splashMinTime = 0;
    std::vector<std::string> m_exceptionList;
    double m_sourceLastModified = 0;

    std::unique_ptr<TFileVersionInfo> m_versionInfo;
    QPointer<QWidget> m_hookedOwner;
    std::vector<QWidget *> m_fixed;
    std::unique_ptr<QTimer> m_timer;
    QPointer<QWidget> m_splash;
    uint32_t m_splashStart = 0;
    bool m_runningReported = false;
};

} // namespace qel::appinfo
