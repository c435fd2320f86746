// The version information of an executable file: the build embeds it (see VersionInfo.cmake:
// a small block in the ELF section ".qel_version") and this reads it back from the file, so the
// figures shown are those of the program actually running, not of the sources it was built from.
#pragma once

#include "util/Component.h"

#include <cstdint>
#include <string>

namespace qel::appinfo {

class TFileVersionInfo : public util::TComponent
{
public:
    // Reads the running executable's own information.
    explicit TFileVersionInfo(util::TComponent *owner = nullptr, std::string name = {});

    [[nodiscard]] const std::string &Comments() const { return m_comments; }
    [[nodiscard]] const std::string &CompanyName() const { return m_companyName; }
    [[nodiscard]] const std::string &CountryCode() const { return m_countryCode; }
    [[nodiscard]] const std::string &ExecutableFile() const { return m_executableFile; }
    // Reads the information of another file (an empty or unreadable one leaves all texts empty).
    void SetExecutableFile(const std::string &path);
    [[nodiscard]] const std::string &FileDescription() const { return m_fileDescription; }
    [[nodiscard]] const std::string &FileVersion() const { return m_fileVersion; }
    [[nodiscard]] const std::string &InternalName() const { return m_internalName; }
    [[nodiscard]] const std::string &LegalCopyright() const { return m_legalCopyright; }
    [[nodiscard]] const std::string &LegalTradeMarks() const { return m_legalTradeMarks; }
    [[nodiscard]] const std::string &OriginalFilename() const { return m_originalFilename; }
    [[nodiscard]] const std::string &ProductName() const { return m_productName; }
    [[nodiscard]] const std::string &ProductVersion() const { return m_productVersion; }

    // Path of the running executable.
    [[nodiscard]] static std::string OwnExecutable();

private:
    void read();

    std::string m_comments, m_companyName, m_countryCode, m_executableFile, m_fileDescription, m_fileVersion,
        m_internalName, m_legalCopyright, m_legalTradeMarks, m_originalFilename, m_productName,
        m_productVersion;
};

} // namespace qel::appinfo
