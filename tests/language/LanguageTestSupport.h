// Helpers of the language tests: language texts written as the format wants them (byte order
// mark, CR LF), engines built from small texts inside their owner's loading phase, and a
// temporary working directory for language files.
#pragma once

#include "language/VQelLanguage.h"
#include "util/Component.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

// Lines joined with CR LF behind a byte order mark.
inline std::string LngText(const std::vector<std::string> &lines, bool bom = true)
{
    std::string text = bom ? "\xEF\xBB\xBF" : "";
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

// An owner window stand-in with an engine built in its loading phase.
struct TEngineFixture
{
    std::unique_ptr<util::TComponent> owner;
    language::VQelLanguage *engine = nullptr;
    QTemporaryDir directory; // the language-file directory (empty unless a test fills it)

    TEngineFixture(std::vector<std::string> anyTexts, std::vector<std::string> languageTexts,
                   const std::function<void(language::VQelLanguage &)> &configure = {})
    {
        owner = std::make_unique<util::TComponent>(nullptr, "frmMain");
        owner->BeginLoading();
        engine = new language::VQelLanguage(owner.get(), "VQelLanguage1");
        engine->SetVersion("1.25");
        engine->SetCfgDirectory(directory.path().toStdString());
        engine->SetStartupAnyLanguages(std::move(anyTexts));
        engine->SetStartupLanguages(std::move(languageTexts));
        if (configure)
            configure(*engine);
        owner->EndLoading();
    }
    std::string Dir() const { return directory.path().toStdString(); }
};

} // namespace qel::test
