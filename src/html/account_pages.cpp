/*
 * Writes the account pages into a CPage: the frameset after logging on, the registration,
 * refused-form and password messages, the second recovery form, and the invalid-session notice.
 * Three message pages share BeginMessagePage and EndMessagePage. These wrap a message row in
 * title.html, the fixed-width message table and tail.html. Values from users are escaped before
 * they go into attributes.
 */
#include "html/account_pages.h"

#include "foundation/settings.h"
#include "html/escape.h"

namespace {
constexpr const char* kMessageTable =
    "<table bgcolor=#e9f8fe align=\"center\" height=\"300\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
    "width=\"704\">";
// Closes the open message cell and table, with a spacer row; the invalid-session notice uses it
// too.
constexpr const char* kMessageTableEnd =
    "</td></tr><tr><td width=\"100%\" align=\"center\"><br><br><br><br></td></tr></table>\r\n";
constexpr const char* kBannerRow =
    "<tr><td width=\"100%\" align=\"center\"><img src=\"image/bt.gif\" width=\"380\" height=\"40\"></td></tr>";

// The line of both password pages, in bold red, with its way back to logging on.
void AppendPasswordChangedLine(CPage& page) {
  // Leaves its table cell open; the caller's next text, starting "</td></tr>", closes it.
  page.Append("<tr><td width=\"100%\" align=\"center\"><font color=\"#FF0000\"><b><p>",
              "修改口令成功，请[<A HREF=\"/logon.html\" TARGET=\"_top\">", "返回</A>]登录</p>", "</b></font>");
}

// The recovery form's table takes the whole width of a narrow screen.
constexpr const char* kRecoveryFormNarrowStyle =
    "<style type=\"text/css\">@media (max-width:600px){table{width:100%!important}}</style>";

// One row of the recovery form: its label and a text field.
void AppendRecoveryField(CPage& page, const char* label, const char* name) {
  // The name goes into the name attribute unescaped, so callers pass fixed strings.
  page.Append("<tr><td width=\"45%\" align=\"right\">", label, "</td><td><input type=\"text\" name=\"", name,
              "\" size=\"12\"></td></tr>");
}
}  // namespace

void WritePostLogonFrameset(CPage& page, const std::string& sessionId) {
  // Escaped for a URL component and then for an attribute, because the id sits in a query string
  // inside the src attributes of both frames.
  const std::string session = EscapeAttribute(EscapeUrlComponent(sessionId));
  page.Append("<HTML><head>");
  page.WritePageHead();
  // The roomlist frame takes the full height (rows 100%,*); its rn value is a fixed
  // percent-encoded byte string.
  page.Append("<title>", GetSetting("general", "name"),
              "</title></head>\n<frameset border=\"0\" frameborder=\"0\" framespacing=\"0\" rows=\"100%,*\">\n<frame "
              "name=\"roomlist\" src=\"/roomlist?rn=%cf%b5%cd%b3&session=",
              session, "\" marginwidth=\"0\"><frame src=\"/space?session=", session,
              "\" name=\"space\" marginwidth=\"0\"  scrolling=\"no\">\n<noframes></noframes></frameset>\n</html>\n");
  page.WriteBodyEnd();
}

namespace {

// The site's message page around a message: its head, title, the message
// table opened with its first row; then the table closed and the tail.
// Without an HTTP head of its own, the page says "200 OK".
void BeginMessagePage(CPage& page, const char* firstRow, const char* httpHead = nullptr) {
  // A caller's head carries its own status line and content type; kNoCache and a closing CR LF
  // follow it in place of what WriteHeader writes.
  if (httpHead == nullptr) {
    page.WriteHeader(kNoCache);
  } else {
    page.Append(httpHead, kNoCache, "\r\n");
  }
  page.Append("<HTML><head>");
  page.WritePageHead();
  page.Append("<title>", GetSetting("general", "name"), "</title></head>\n", "<BODY>");
  // The title file sits above the message table, and EndMessagePage puts tail.html below it.
  page.IncludeFile("title.html");
  page.Append(kMessageTable, firstRow);
}

void EndMessagePage(CPage& page) {
  page.Append(kMessageTableEnd);
  page.IncludeFile("tail.html");
  page.WriteBodyEnd();
}

}  // namespace

void WriteRegistrationResultPage(CPage& page, RegistrationOutcome outcome, bool withBanner) {
  // With the banner, the first row shows the banner image; otherwise it is an empty row.
  BeginMessagePage(page, withBanner ? kBannerRow : "<tr></tr>");
  page.Append("<tr><td width=\"100%\" align=\"center\"><p>");
  // Any outcome other than kCreated is shown as the name being taken.
  if (outcome == RegistrationOutcome::kCreated) {
    page.Append("<font color=\"#FF0000\"><b>注册成功，请返回</b></font>", "[<A HREF=\"/logon.html\" TARGET=\"_top\">",
                "登录</A>]</p>\r\n");
  } else {
    page.Append("<font color=\"#FF0000\">", kNameTakenText, "，</font>", "请[<A HREF=\"/register.html\" TARGET=\"_top\">",
                "返回</A>]重新注册</p>");
  }
  EndMessagePage(page);
}

void WriteFormRefusedPage(CPage& page) {
  // Answers with status 400 and an explicit GB2312 content type.
  BeginMessagePage(page, "<tr></tr>", "HTTP/1.0 400 Bad Request\r\nContent-type: text/html; charset=gb2312\r\n");
  page.Append("<tr><td width=\"100%\" align=\"center\"><p><font color=\"#FF0000\">", kFormRefusedText,
              "</font>请[<A HREF=\"/logon.html\" TARGET=\"_top\">返回</A>]重新填写</p>");
  EndMessagePage(page);
}

void WritePasswordChangedPage(CPage& page) {
  BeginMessagePage(page, "<tr></tr>");
  AppendPasswordChangedLine(page);
  EndMessagePage(page);
}

void WriteRecoveryForm(CPage& page, const std::string& name, const std::string& question) {
  // Built by hand rather than with BeginMessagePage: its own title, colours and form, posting to
  // /changepass2.
  page.WriteHeader(kNoCache);
  page.Append("<html><head>");
  page.WritePageHead();
  page.Append("<title>修改口令之二</title>", kRecoveryFormNarrowStyle, "</head><body bgcolor=\"#CFB4F1\">", "<p align=\"center\">　</p>",
              "<p align=\"center\"><font face=\"黑体\" size=\"6\" color=\"#B3563E\">修改口令之二</font></p>",
              "<p align=\"center\">　</p>",
              "<p align=\"center\"><font color=\"#FF0000\"><strong><em>请输入下列全部信息</em></strong></font></p>",
              "<form name=\"modify\" method=\"POST\" action=\"/changepass2\">");
  // The name and the question come from users: quoted and escaped.
  page.Append("<input TYPE=\"hidden\" name=\"username\" value=\"", EscapeAttribute(name), "\">",
              "<div align=\"center\"><table border=\"0\" width=\"38%\">");
  AppendRecoveryField(page, "Email:", "email");
  AppendRecoveryField(page, "出生日期:", "birthday");
  // The question is shown in a text box, escaped for the attribute, above the fields the user
  // fills.
  page.Append("<tr><td width=\"45%\" align=\"right\">提示问题:</td><td>",
              "<input type=\"text\" name size=\"12\" value=\"", EscapeAttribute(question), "\"></td></tr>");
  AppendRecoveryField(page, "回答:", "answer");
  AppendRecoveryField(page, "修改后的口令:", "password");
  page.Append("</table><p><input type=\"submit\" value=\"确定\" name=\"B1\"> ",
              "<input type=\"reset\" value=\"重填\" name=\"B2\"></p>", "</div></form>\t</body>\t</html>");
  page.WriteBodyEnd();
}

void WritePasswordRecoveredPage(CPage& page) {
  page.WriteHeader(kNoCache);
  page.Append("<HTML><head>");
  page.WritePageHead();
  // Uses its own layout: the banner row and the shared password line in a full-width table,
  // without title.html or tail.html.
  page.Append("<title>", GetSetting("general", "name"), "</title></head>\n",
              "<BODY bgcolor=\"#E8E8E8\" background='/image/01.gif' bgproperties=\"fixed\">",
              "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">", kBannerRow);
  AppendPasswordChangedLine(page);
  page.Append("</td></tr><tr><td width=\"100%\" align=\"center\"><br><br><br><br><img border=\"0\" "
              "src=\"image/bq.gif\" width=\"250\" height=\"25\"></td></tr></table>\r\n");
  page.WriteBodyEnd();
}

void WriteInvalidSessionNotice(CPage& page, bool wholeWindow) {
  page.Append("<HTML><HEAD>");
  page.WritePageHead();
  page.Append("<TITLE></TITLE></HEAD>", "<BODY>");
  page.IncludeFile("title.html");
  page.Append(
      "<table bgcolor=#e9f8fe align=\"center\" height=\"300\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "width=\"704\"><tr></tr><tr><td width=\"100%\" align=\"center\" align=\"center\"><br><br><br><font "
      "color=\"#FF0000\"><b>",
      kInvalidSessionText, "</font><br><br>请重新[<A HREF=\"/logon.html\" TARGET=\"_top\">",
      "登录</A>]</p>", kMessageTableEnd);
  page.IncludeFile("tail.html");
  // When wholeWindow is set and the page is inside a frame, the top window is sent to /goto, so
  // the notice does not stay inside a frame.
  if (wholeWindow) page.Append("<script language=\"JavaScript\">if(top!=self)top.location.replace('/goto');</script>");
  page.WriteBodyEnd();
}

void WriteBlankPage(CPage& page) {
  // Writes the blank page only when nothing has been written yet, so a page already begun is left
  // as it is.
  if (page.Empty()) page.WriteBlank();
}
