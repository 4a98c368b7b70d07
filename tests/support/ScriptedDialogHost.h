#pragma once
// Stands in for the message boxes while it lives: installs itself when constructed and puts the
// previous host back when destroyed.
//
//   ScriptedDialogHost boxes;
//   boxes.answer(mrYes);                 // the next question gets Yes
//   ... run the action ...
//   EXPECT_EQ(boxes.texts(), QStringList{"Exit Corvane Keymira?"});
//
// It records every box in order: messages (ShowMessage), questions (MessageDlgPosHelp) and errors
// (the default error box), each with its kind. Each question takes the next queued answer; a question
// with no answer left fails the test and gets mrNo. Answers still queued when the host is destroyed
// fail the test too. No box ever opens, so nothing blocks.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "platform/forms/Dialogs.h"

class ScriptedDialogHost : public DialogHost {
 public:
  enum class Kind { Message, Question, Error };
  struct Box {
    Kind kind;
    QString text;
    TMsgDlgType type;        // questions only; mtInformation for messages, mtError for errors
    TMsgDlgButtons buttons;  // questions only; mbOK otherwise
  };

  ScriptedDialogHost() : previous_(SetDialogHost(this)) {}
  ~ScriptedDialogHost() override {
    SetDialogHost(previous_);
    if (!answers_.empty()) ADD_FAILURE() << answers_.size() << " queued answer(s) never used";
  }
  ScriptedDialogHost(const ScriptedDialogHost&) = delete;
  ScriptedDialogHost& operator=(const ScriptedDialogHost&) = delete;

  // Queues the answer of the next question: mrYes, mrNo, mrOk, mrCancel.
  void answer(int result) { answers_.push_back(result); }

  const std::vector<Box>& boxes() const { return boxes_; }
  QStringList texts() const { return textsOf(nullptr); }  // every box, in order
  QStringList messages() const { return textsOf(Kind::Message); }
  QStringList questions() const { return textsOf(Kind::Question); }
  QStringList errors() const { return textsOf(Kind::Error); }
  int unusedAnswers() const { return static_cast<int>(answers_.size()); }
  void clear() { boxes_.clear(); }  // forgets the recorded boxes, keeps the queued answers

  void showMessage(const QString& text) override {
    boxes_.push_back({Kind::Message, text, TMsgDlgType::mtInformation, mbOK});
  }
  int messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    boxes_.push_back({Kind::Question, text, type, buttons});
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected question: " << text.toStdString();
      return mrNo;
    }
    const int result = answers_.front();
    answers_.pop_front();
    return result;
  }
  void showError(const QString& text) override {
    boxes_.push_back({Kind::Error, text, TMsgDlgType::mtError, mbOK});
  }

 private:
  QStringList textsOf(const Kind* kind) const {
    QStringList out;
    for (const Box& box : boxes_)
      if (!kind || box.kind == *kind) out << box.text;
    return out;
  }
  QStringList textsOf(Kind kind) const { return textsOf(&kind); }

  DialogHost* previous_;
  std::vector<Box> boxes_;
  std::deque<int> answers_;
};
