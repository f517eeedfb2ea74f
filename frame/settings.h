// The process-wide settings: built-in defaults, then TOLVANE.INI, then a work group.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::frame {

// A "command" setting: the program and its arguments (kept apart; no ".EXE" is appended).
struct CommandSetting {
    std::string program;
    std::string arguments;
};

// The request settings: what a work group (TOLVANE.GRP) holds. Applying a group replaces all of
// them at once, so they are one part of the settings.
struct RequestSettings {
    std::string address = "-1:-1/-1";                // ADDRESS
    std::string outboundPath;                        // OUTBOUNDPATH, one trailing '/'
    std::string trsFreq;                             // TRSFREQ "zone:net/node,text"
    bool binkleyStyle = true;                        // BINKLEYSTYLE
    uint16_t arcMailAttr = 0x981;                    // ARCMAILATTR (with Local: tossers export it)
    std::string binkMailAttr = "dlo";                // BINKMAILATTR, at most 3 characters
    std::string pinPath;                             // PINPATH, no trailing separator
    std::string filesDirMask = "*.ALL,*.LST,*.TXT";  // FILESDIRMASK (upper-cased)

    // ADDRESS is unset while it contains "-1".
    bool AddressSet() const { return address.find("-1") == std::string::npos; }
};

// Every setting of the run; the request settings are one part of them.
struct Settings : RequestSettings {
    bool sound = true;                                        // SOUND
    std::array<uint8_t, 3> statusBarColor{0x74, 0x70, 0x78};  // STATUSBARCOLOR
    std::array<uint8_t, 8> menuBarColor{0xF0, 0xF4, 0x20, 0x24, 0x78, 0x28, 0x78, 0x78};
    std::array<uint8_t, 10> menuColor{0x70, 0x70, 0x70, 0x74, 0x20, 0x24, 0x78, 0x78, 0x28, 0x28};
    std::array<uint8_t, 3> helpMsgColor{0x3E, 0x3F, 0x30};                       // no effect
    std::array<uint8_t, 7> helpColor{0x3F, 0x3F, 0x30, 0x3E, 0x1E, 0x38, 0x17};  // no effect
    std::array<uint8_t, 1> scrollBarColor{0x71};
    std::array<uint8_t, 3> editStrColor{0x9E, 0x9F, 0x9B};
    std::array<uint8_t, 8> menuWinColor{0xF0, 0x1F, 0x1B, 0x30, 0x1E, 0x3E, 0x7F, 0x2F};
    std::array<uint8_t, 6> getWindowColor{0x71, 0x7F, 0x74, 0x70, 0x71, 0xF0};
    std::array<uint8_t, 5> viewWindowColor{0x30, 0x3F, 0x30, 0x31, 0x3E};
    std::array<uint8_t, 6> helpMenuWinColor{0xF0, 0x70, 0x30, 0x2F, 0x1E, 0x3E};  // no effect
    uint16_t useXmsMemory = 65535;                                                // no effect
    std::string tempDrive = "%TEMP%";                                             // no effect
    std::array<uint8_t, 1> closeButtonColor{0xF0};                                // no effect
    std::array<uint8_t, 1> titleColor{0x9F};
    uint16_t scrSaveTime = 6000;                                // no effect
    std::array<uint8_t, 3> errorWindowColor{0x4F, 0x40, 0x4E};  // no effect
    std::string logFile;                        // LOGFILE; empty = no log, "&EXECUTE" = own path
    bool oldWindowStyle = false;                // OLDWINDOWSTYLE
    uint16_t virtualMemSize = 0;                // no effect
    uint16_t eraseLogSize = 0;                  // ERASELOGSIZE, kilobytes; 0 = never erased
    bool visualBlinkChar = false;               // VISUALBLINKCHAR
    bool viewFileComm = false;                  // no effect
    bool viewDirArchive = true;                 // VIEWDIRARCHIVE
    std::array<uint16_t, 3> autoHalt{0, 0, 0};  // no effect
    bool useUmb = true;                         // no effect
    CommandSetting unpackRar{"unrar-free", "-x --extract-no-paths"};  // UNPACKRAR
    CommandSetting unpackArj{"arj", "e -y"};                          // UNPACKARJ
    CommandSetting unpackZip{"unzip", "-C -o -j"};                    // UNPACKZIP
    CommandSetting unpackLzh{"lha", "ei"};                            // UNPACKLZH
    CommandSetting unpackHa{"ha", "xy"};                              // UNPACKHA
    uint8_t spaceToComment = 30;                                      // SPACETOCOMMENT
    std::vector<std::string> inboundFiles;                            // INBOUNDFILES, at most 9
    std::array<uint8_t, 7> workFrameColor{0x87, 0x8F, 0x1F, 0x8D, 0x8E, 0x1D, 0x1E};
    uint8_t defScreenLine = 50;                             // DEFSCREENLINE: 25 30 34 43 50
    std::string userName;                                   // USERNAME; empty: account name
    std::string userDosShell = "mc";                        // USERDOSSHELL command
    std::string userDosShellMenu = "~M~idnight Commander";  // USERDOSSHELL menu text
    bool freqList = true;                                   // no effect
    bool packPin = false;                                   // PACKPIN
    std::optional<bool> mouse;  // MOUSE YES|NO (this build's own); unset: off under GNU screen
    std::string anounceAreaPost = "TOLVANE.ANOUNCE";  // ANOUNCEAREAPOST

    // The display line mode stored in new indexes: 25 -> 0, 43/50 -> 1, 30 -> 2, 34 -> 3.
    uint8_t DisplayLineMode() const;
};

// The one copy of the settings for the run.
Settings& Config();

}  // namespace tolvane::frame
