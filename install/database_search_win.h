// Win32 only. The database search form `Tfrm_Instalace` as a window: a
// modal form of the window layer with the list of application databases,
// "Převzít" (OK), "Zrušit" (Cancel) and the hidden "Uložit na disk".
//
// The list is a plain list box: the form's check marks play no part (only
// the selected line counts), and check boxes that do nothing would tell a
// screen-reader user about a state that means nothing.
#pragma once

#include <windows.h>

#include "base/panel_win.h"
#include "install/database_search.h"

namespace dorvex {

namespace search_form_win {
inline constexpr wchar_t kClass[] = L"Tfrm_Instalace";
// The list's text: no label names it on the form, and a screen reader
// reads this instead.
inline constexpr wchar_t kListName[] = L"Nalezené databáze";
enum ControlId : int {
  kIdListBox1 = 2001,
  kIdPrevzit,
  kIdZrusit,
  kIdUlozit,
};
}  // namespace search_form_win

class SearchFormWindow final : public win::Panel {
 public:
  // Creates the (hidden) form owned by the top-level window `owner`.
  bool Create(HWND owner);
  // Shows the form's list and selection, runs it modally and keeps the
  // model's selected line in step with the user's choice. The form stays
  // for the next discovery.
  dorvex::ModalResult ShowFor(Tfrm_Instalace& form);

 private:
  Tfrm_Instalace* form_ = nullptr;
  HWND list_ = nullptr;
};

}  // namespace dorvex
