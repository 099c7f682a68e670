// Names that look like the super manager's or another user's are refused
// at registration ([general] lookalike_names = 1, as bundled), in the
// classic forms and in the API alike; the look-alike comparison knows the
// accounts there were at start and every one registered since.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/gbk_utf8.h"
#include "support/api_client.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/site_files.h"

namespace {

// A name's GBK bytes, as a GB2312 form sends it (the plain literals of this file are GB2312).
std::string Gbk(const char8_t* utf8) { return GbkFromUtf8Exactly(U8(utf8)).value_or("(outside GBK)"); }

struct Lookalike {
  const char8_t* name;  // UTF-8
  bool ofSuperManager;  // else of the account "tom" or "ann"
};

const Lookalike kLookalikes[] = {
    {u8"ａｄｍｉｎ", true}, {u8"ＡＤＭＩＮ", true}, {u8"аdmin", true},  // a Cyrillic а
    {u8"admin　", true},  // an ideographic space
    {u8"ɑdmin", true},    {u8"ΑDМIN", true},     // Greek Alpha, Cyrillic М
    {u8"ｔｏｍ", false},   {u8"tоm", false},      // a Cyrillic о
    {u8"ТОМ", false},      {u8"аnn", false},      // "ann" was there before the server started
};

class LookalikeNames : public ::testing::Test {
 protected:
  explicit LookalikeNames(const std::string& ini = "") : m_server(ini) {}
  void SetUp() override {
    // An account from before the start: its file alone.
    m_server.Dir().Write("users/ann", "ann-password\n1700000000\n127.0.0.1\n");
    ASSERT_TRUE(m_server.Start());
    ASSERT_NE(Register("/register", "tom").find("注册成功"), std::string::npos);
  }
  std::string Register(const char* path, const std::string& gbkName) {
    return HttpPost(m_server.HttpPort(), path, "username=" + UrlEncode(gbkName) + "&password=pw");
  }
  std::string TemplateAlone(const std::string& name) {
    return kStandardHead + AsTemplate(ReadWholeFile(m_server.Dir().File("htdocs/" + name)));
  }
  bool AccountFileOf(const std::string& gbkName) {
    return std::filesystem::exists(m_server.Dir().File("users/" + gbkName));
  }

  ServerProcess m_server;
};

TEST_F(LookalikeNames, TheClassicFormsRefuseThem) {
  for (const Lookalike& c : kLookalikes) {
    const std::string name = Gbk(c.name);
    for (const char* path : {"/register", "/hyutyuy"}) {
      const std::string answer = Register(path, name);
      if (c.ofSuperManager) {
        EXPECT_EQ(answer, TemplateAlone("include.html")) << path << " " << U8(c.name);
      } else {
        EXPECT_NE(answer.find("名字已经被用"), std::string::npos) << path << " " << U8(c.name);
      }
    }
    EXPECT_FALSE(AccountFileOf(name)) << U8(c.name);
  }
  EXPECT_NE(Register("/register", "tommy").find("注册成功"), std::string::npos) << "other names are free";
  EXPECT_NE(Register("/register", Gbk(u8"ｔｏｍｍｙ")).find("名字已经被用"), std::string::npos)
      << "and known at once";
}

TEST_F(LookalikeNames, TheApiRefusesThem) {
  for (const Lookalike& c : kLookalikes) {
    CJsonWriter body;
    body.BeginObject().Key("name").String(U8(c.name)).Key("password").String("pw").EndObject();
    const ApiAnswer answer = ApiCall(m_server.HttpPort(), "POST", "/api/register", body.Text());
    EXPECT_EQ(answer.status, c.ofSuperManager ? 422 : 409) << U8(c.name) << " " << answer.body;
    EXPECT_EQ(answer.Field("error.code"), c.ofSuperManager ? "bad_name" : "name_taken") << U8(c.name);
  }
  const ApiAnswer free = ApiCall(m_server.HttpPort(), "POST", "/api/register", R"({"name":"anna","password":"pw"})");
  EXPECT_EQ(free.status, 201) << free.body;
}

// Off, they register as before.
class LookalikeNamesAllowed : public LookalikeNames {
 protected:
  LookalikeNamesAllowed() : LookalikeNames("[general]\nlookalike_names = 0\n") {}
};

TEST_F(LookalikeNamesAllowed, TheyRegister) {
  EXPECT_NE(Register("/register", Gbk(u8"ｔｏｍ")).find("注册成功"), std::string::npos);
}

}  // namespace
