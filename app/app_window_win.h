// Win32 only. The application window and the single-instance guard.
#pragma once

#include <windows.h>

#include <string>

#include "base/window_win.h"

namespace dorvex::win {

// Registers the instance message and creates the hidden application window
// (the window that owns the host and receives the instance message).
HWND CreateApplicationWindow(const std::wstring& instance_name);
UINT InstanceMessage();
// The window brought forward when a later copy starts.
void SetMainForm(HWND form);
// Puts the application window's previous procedure back.
void RestoreInstanceProcedure();

}  // namespace dorvex::win
