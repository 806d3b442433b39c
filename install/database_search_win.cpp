// Win32 only. The database search form on the window layer.
#include "install/database_search_win.h"

#include <string>

#include "base/text.h"

namespace dorvex {

using namespace search_form_win;

bool SearchFormWindow::Create(HWND owner) {
  if (!CreateForm(owner, {owner, kClass, Widen(Tfrm_Instalace::kCaption),
                          Tfrm_Instalace::kClientWidth, Tfrm_Instalace::kClientHeight}))
    return false;
  const HFONT font = Font({L"MS Sans Serif", 11, false});
  const int* l = Tfrm_Instalace::kListPlace;
  list_ = AddListBox({kIdListBox1, {l[0], l[1], l[2], l[3]}, kListName, font}, [this] {
    if (form_)
      form_->SetItemIndex(static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
  });
  const int* p = Tfrm_Instalace::kPrevzitPlace;
  AddButton(
      {kIdPrevzit, {p[0], p[1], p[2], p[3]}, Widen(Tfrm_Instalace::kPrevzit), font},
      [this] { SetModalResult(IDOK); }, nullptr, true);
  const int* z = Tfrm_Instalace::kZrusitPlace;
  AddButton({kIdZrusit, {z[0], z[1], z[2], z[3]}, Widen(Tfrm_Instalace::kZrusit), font},
            [this] { SetModalResult(IDCANCEL); });
  // Hidden: its click does nothing, and a hidden window is no tab stop.
  HWND ulozit =
      AddButton({kIdUlozit, {5, 225, 100, 25}, Widen(Tfrm_Instalace::kUlozitNaDisk), font}, [this] {
        if (form_)
          form_->btnUlozitClick();
      });
  ShowWindow(ulozit, SW_HIDE);
  return list_ != nullptr;
}

dorvex::ModalResult SearchFormWindow::ShowFor(Tfrm_Instalace& form) {
  form_ = &form;
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : form.ListBox1())
    SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(form.ItemIndex()), 0);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
  const int result = ShowModal();
  // What the list shows selected is what the user chose, however he got
  // there (mouse, arrow keys, typing a letter).
  form.SetItemIndex(static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
  form_ = nullptr;
  return result == IDOK ? dorvex::ModalResult::kOk : dorvex::ModalResult::kCancel;
}

}  // namespace dorvex
