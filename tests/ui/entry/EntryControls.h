/*
 * Looks up the entry dialog's widgets by object name once, in the constructor, and keeps typed
 * pointers to them for tests to read and click. Every lookup goes through find, which throws
 * instead of returning null, so a renamed or retyped widget fails at construction and is never
 * dereferenced later.
 */
#pragma once
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <stdexcept>
#include <string>

#include "platform/forms/ComboEdit.h"
#include "support/QtPrinters.h"

// The dialog's components, found by their names.
struct EntryControls {
  explicit EntryControls(const QWidget& form)
      : eiID(find<QLineEdit>(form, "eiID")),
        dED(find<QDateTimeEdit>(form, "dED")),
        ceGroup(find<ComboEdit>(form, "ceGroup")),
        eAT(find<QLineEdit>(form, "eAT")),
        eLN(find<QLineEdit>(form, "eLN")),
        ePW(find<QLineEdit>(form, "ePW")),
        EditButton1(find<QToolButton>(form, "EditButton1")),
        eURL(find<QLineEdit>(form, "eURL")),
        mNote(find<QPlainTextEdit>(form, "mNote")),
        cbFv(find<QCheckBox>(form, "cbFv")),
        bSave(find<QPushButton>(form, "bSave")),
        bCancel(find<QPushButton>(form, "bCancel")) {}

  template <class T>
  static T* find(const QWidget& form, const char* name) {
    // findChild searches recursively and also requires the class to match, so a widget with the
    // right name but another type counts as missing.
    T* child = form.findChild<T*>(QLatin1String(name));
    if (!child) throw std::runtime_error(std::string("no component ") + name);
    return child;
  }

  QLineEdit* eiID;
  QDateTimeEdit* dED;
  ComboEdit* ceGroup;
  QLineEdit* eAT;
  QLineEdit* eLN;
  QLineEdit* ePW;
  QToolButton* EditButton1;
  QLineEdit* eURL;
  QPlainTextEdit* mNote;
  QCheckBox* cbFv;
  QPushButton* bSave;
  QPushButton* bCancel;
};
