#pragma once
// Points HOME at a fresh temporary folder for as long as it lives, so that
// preferences written by the code under test never reach the real settings
// folder; XDG_STATE_HOME is unset meanwhile, so that the recovery journal
// keeps its records under that HOME too. The settings paths are worked out
// again on entry and on exit.

#include "resources/preferences.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace korvane::testing {

class TempHome {
public:
    TempHome()
        : old_(qgetenv("HOME")),
          had_(qEnvironmentVariableIsSet("HOME")),
          old_state_(qgetenv("XDG_STATE_HOME")),
          had_state_(qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
        qputenv("HOME", dir_.path().toUtf8());
        qunsetenv("XDG_STATE_HOME");
        prefs::init_config_paths();
    }
    ~TempHome() {
        if (had_)
            qputenv("HOME", old_);
        else
            qunsetenv("HOME");
        if (had_state_)
            qputenv("XDG_STATE_HOME", old_state_);
        prefs::init_config_paths();
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_ = false;
    QByteArray old_state_;
    bool had_state_ = false;
};

}  // namespace korvane::testing
