// SQL Server through ODBC: the same code on Windows (the workstation's
// drivers) and Linux (unixODBC with FreeTDS).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"
#include "db/backends.h"
#include "db/odbc_api.h"
#include "db/odbc_string.h"
#include "db/result_set.h"

namespace dorvex::db {

SqlWString ToSqlW(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  return SqlWString(u.begin(), u.end());
}

std::string FromSqlW(const SQLWCHAR* s, size_t n) {
  std::u16string u(n, u'\0');
  for (size_t i = 0; i < n; ++i)
    u[i] = static_cast<char16_t>(s[i]);
  return Utf16ToUtf8(u);
}

namespace {

// Chunk for streaming a large value out of the driver: large sequential
// pieces, few calls.
constexpr size_t kChunkBytes = 1024 * 1024;

struct Diagnostic {
  std::string message;
  std::string sqlstate;
  int native = 0;
};

// Drivers put their own names in front of the server's text
// ("[FreeTDS][SQL Server]..."); the log wants the server's words.
std::string StripVendorPrefixes(std::string m) {
  while (!m.empty() && m.front() == '[') {
    size_t close = m.find(']');
    if (close == std::string::npos)
      break;
    m.erase(0, close + 1);
  }
  return m;
}

Diagnostic ReadDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d;
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  std::vector<SQLWCHAR> text(4096);
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQLGetDiagRecW(type, handle, 1, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &len);
  if (!SQL_SUCCEEDED(rc)) {
    d.message = "Unknown ODBC error";
    return d;
  }
  len = std::clamp<SQLSMALLINT>(len, 0, static_cast<SQLSMALLINT>(text.size() - 1));
  d.message = StripVendorPrefixes(FromSqlW(text.data(), static_cast<size_t>(len)));
  d.sqlstate = FromSqlW(state, 5);
  d.native = static_cast<int>(native);
  return d;
}

[[noreturn]] void Raise(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d = ReadDiagnostic(type, handle);
  throw ServerError(d.message, d.native, d.sqlstate);
}

class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_)))
      Raise(SQL_HANDLE_DBC, dbc);
  }
  ~Statement() {
    if (h_ != SQL_NULL_HSTMT)
      SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  // The connection was closed, which freed the statement with it.
  void Forget() { h_ = SQL_NULL_HSTMT; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return h_; }
  void Check(SQLRETURN rc) const {
    if (!SQL_SUCCEEDED(rc))
      Raise(SQL_HANDLE_STMT, h_);
  }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

enum class Fetch { kInteger, kReal, kBinary, kText };

Fetch FetchFor(SQLSMALLINT type) {
  switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return Fetch::kInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Fetch::kReal;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return Fetch::kBinary;
    default:
      return Fetch::kText;
  }
}

// Reads a value in chunks: SQLGetData hands out what fits and reports how
// much is left (or that it does not know), until it says the value is done.
Cell ReadBinary(const Statement& st, SQLUSMALLINT col, std::vector<char>& chunk) {
  Cell c;
  auto bytes = std::make_shared<ContentBuffer>();
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st.get(), col, SQL_C_BINARY, chunk.data(),
                              static_cast<SQLLEN>(chunk.size()), &ind);
    if (rc == SQL_NO_DATA)
      break;
    st.Check(rc);
    if (ind == SQL_NULL_DATA)
      return c;
    bool more = ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(chunk.size());
    size_t got = more ? chunk.size() : static_cast<size_t>(ind);
    bytes->Append(chunk.data(), got);
    if (!more)
      break;
  }
  c.kind = Cell::Kind::kContent;
  c.content = std::move(bytes);
  return c;
}

Cell ReadText(const Statement& st, SQLUSMALLINT col, std::vector<char>& chunk) {
  Cell c;
  SqlWString text;
  const size_t room = chunk.size() / sizeof(SQLWCHAR) * sizeof(SQLWCHAR);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc =
        SQLGetData(st.get(), col, SQL_C_WCHAR, chunk.data(), static_cast<SQLLEN>(room), &ind);
    if (rc == SQL_NO_DATA)
      break;
    st.Check(rc);
    if (ind == SQL_NULL_DATA)
      return c;
    // A cut piece ends with a terminator that is not part of the value.
    bool more = ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(room);
    size_t got = more ? room - sizeof(SQLWCHAR) : static_cast<size_t>(ind);
    const auto* w = reinterpret_cast<const SQLWCHAR*>(chunk.data());
    text.append(w, got / sizeof(SQLWCHAR));
    if (!more)
      break;
  }
  c.kind = Cell::Kind::kText;
  c.text = FromSqlW(text.data(), text.size());
  return c;
}

Cell ReadCell(const Statement& st, SQLUSMALLINT col, Fetch how, std::vector<char>& chunk) {
  Cell c;
  SQLLEN ind = 0;
  switch (how) {
    case Fetch::kInteger: {
      SQLBIGINT v = 0;
      st.Check(SQLGetData(st.get(), col, SQL_C_SBIGINT, &v, sizeof v, &ind));
      if (ind != SQL_NULL_DATA) {
        c.kind = Cell::Kind::kInteger;
        c.integer = static_cast<int64_t>(v);
      }
      return c;
    }
    case Fetch::kReal: {
      double v = 0;
      st.Check(SQLGetData(st.get(), col, SQL_C_DOUBLE, &v, sizeof v, &ind));
      if (ind != SQL_NULL_DATA) {
        c.kind = Cell::Kind::kReal;
        c.real = v;
      }
      return c;
    }
    case Fetch::kBinary:
      return ReadBinary(st, col, chunk);
    case Fetch::kText:
      return ReadText(st, col, chunk);
  }
  return c;
}

class OdbcConnection : public Connection {
 public:
  ~OdbcConnection() override { Close(); }

  void Open(const ConnectionSettings& settings) override {
    Close();
    settings_ = settings;
    try {
      Connect();
    } catch (...) {
      Close();
      throw;
    }
  }

  void Close() override {
    opening_.reset();
    if (dbc_) {
      if (connected_)
        SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_)
      SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
  }

  bool IsOpen() const override { return connected_; }

  std::string CurrentDatabase() const override {
    if (!connected_)
      return settings_.database;
    SQLWCHAR buf[256];
    SQLINTEGER len = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len)))
      return settings_.database;
    size_t chars = std::clamp<SQLINTEGER>(len, 0, sizeof buf - sizeof(SQLWCHAR)) / sizeof(SQLWCHAR);
    return FromSqlW(buf, chars);
  }

  int64_t ExecuteCommand(const std::string& sql, int timeout_s) override {
    if (!connected_)
      throw LayerError("Connection is closed");
    Statement st(dbc_);
    SetTimeout(st, timeout_s);
    SqlWString text = ToSqlW(sql);
    SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    // A searched UPDATE or DELETE that meets no row answers SQL_NO_DATA.
    int64_t count = 0;
    if (rc != SQL_NO_DATA) {
      st.Check(rc);
      SQLLEN n = -1;
      st.Check(SQLRowCount(st.get(), &n));
      count = static_cast<int64_t>(n);
    }
    // Whatever else the statement answers is read through, so an error the
    // server reports after the first count is not lost.
    for (;;) {
      rc = SQLMoreResults(st.get());
      if (rc == SQL_NO_DATA)
        break;
      st.Check(rc);
    }
    return count;
  }

  // Transactions as statements rather than the driver's manual-commit mode:
  // they mean the same with every driver, and the server rolls back on its
  // own when the connection drops in the middle.
  void BeginTransaction() override { ExecuteCommand("BEGIN TRANSACTION", kTransactionTimeoutS); }
  void Commit() override { ExecuteCommand("COMMIT TRANSACTION", kTransactionTimeoutS); }
  void Rollback() override {
    // A failed statement may have ended the transaction already.
    ExecuteCommand("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", kTransactionTimeoutS);
  }

  std::unique_ptr<Query> Execute(const std::string& sql, int timeout_s) override {
    if (!connected_)
      throw LayerError("Connection is closed");
    Statement st(dbc_);
    SetTimeout(st, timeout_s);
    SqlWString text = ToSqlW(sql);
    SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    return ReadResult(st, rc);
  }

  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override {
    if (!connected_)
      throw LayerError("Connection is closed");
    return std::make_unique<Prepared>(*this, sql);
  }

 private:
  static constexpr int kTransactionTimeoutS = 60;

  // Prepared once; each run puts the value into the bound parameter,
  // executes and reads the whole result, then closes the cursor so the
  // connection is free again.
  class Prepared : public PreparedStatement {
   public:
    Prepared(OdbcConnection& owner, const std::string& sql)
        : owner_(owner), opening_(owner.opening_), st_(owner.dbc_) {
      SqlWString text = ToSqlW(sql);
      st_.Check(SQLPrepareW(st_.get(), text.data(), static_cast<SQLINTEGER>(text.size())));
    }
    ~Prepared() override {
      if (opening_.expired())
        st_.Forget();
    }
    std::unique_ptr<Query> Execute(const std::string& value, int timeout_s) override {
      if (opening_.expired() || !owner_.connected_)
        throw LayerError("Connection is closed");
      SetTimeout(st_, timeout_s);
      SqlWString param = ToSqlW(value);
      if (param.size() > capacity_ || !bound_) {
        // Bound once, to a buffer that every later value is copied into: a
        // new binding makes FreeTDS prepare the statement anew, a second
        // round trip for every run.
        capacity_ = std::max<size_t>(param.size(), kNameChars);
        buffer_.assign(capacity_ + 1, 0);
        // Sent as Unicode (nvarchar), as it is held here. Sent as varchar,
        // the driver would have to convert it to the server's code page on
        // the way out: a character missing there fails the statement half
        // written, and FreeTDS cannot take back a request it is still
        // writing, so the connection stays busy with it and every later
        // statement fails with "Invalid cursor state". The server compares
        // the name column with the value in Unicode, so every name the
        // column can hold is found.
        st_.Check(SQLBindParameter(
            st_.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, capacity_, 0, buffer_.data(),
            static_cast<SQLLEN>(buffer_.size() * sizeof(SQLWCHAR)), &length_));
        bound_ = true;
      }
      std::copy(param.begin(), param.end(), buffer_.begin());
      buffer_[param.size()] = 0;
      length_ = static_cast<SQLLEN>(param.size() * sizeof(SQLWCHAR));
      SQLRETURN rc = SQLExecute(st_.get());
      std::unique_ptr<Query> q;
      try {
        q = ReadResult(st_, rc);
      } catch (...) {
        SQLFreeStmt(st_.get(), SQL_CLOSE);
        throw;
      }
      SQLFreeStmt(st_.get(), SQL_CLOSE);
      return q;
    }

   private:
    // The longest module name, in UTF-16 code units of plain characters.
    static constexpr size_t kNameChars = 255;

    OdbcConnection& owner_;
    std::weak_ptr<int> opening_;
    Statement st_;
    std::vector<SQLWCHAR> buffer_;
    size_t capacity_ = 0;
    SQLLEN length_ = 0;
    bool bound_ = false;
  };

  // Reads the first result set of an executed statement whole.
  static std::unique_ptr<Query> ReadResult(const Statement& st, SQLRETURN rc) {
    if (rc != SQL_NO_DATA)
      st.Check(rc);
    // Skip row counts of statements before the first result set.
    SQLSMALLINT cols = 0;
    for (;;) {
      st.Check(SQLNumResultCols(st.get(), &cols));
      if (cols > 0)
        break;
      rc = SQLMoreResults(st.get());
      if (rc == SQL_NO_DATA)
        throw LayerError("The statement returns no result set");
      st.Check(rc);
    }
    std::vector<std::string> names;
    std::vector<Fetch> how;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(cols); ++i) {
      SQLWCHAR name[256];
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      st.Check(
          SQLDescribeColW(st.get(), i, name, 256, &name_len, &type, &size, &digits, &nullable));
      names.push_back(FromSqlW(name, std::clamp<SQLSMALLINT>(name_len, 0, 255)));
      how.push_back(FetchFor(type));
    }
    auto rs = std::make_unique<ResultSet>(names);
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
      rc = SQLFetch(st.get());
      if (rc == SQL_NO_DATA)
        break;
      st.Check(rc);
      std::vector<Cell> row;
      row.reserve(how.size());
      for (size_t i = 0; i < how.size(); ++i)
        row.push_back(ReadCell(st, static_cast<SQLUSMALLINT>(i + 1), how[i], chunk));
      rs->AddRow(std::move(row));
    }
    return rs;
  }

  static void SetTimeout(const Statement& st, int timeout_s) {
    SQLSetStmtAttr(st.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(std::max(timeout_s, 0))), 0);
  }

  void Connect() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
      throw ServerError("Cannot initialise ODBC");
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)))
      Raise(SQL_HANDLE_ENV, env_);
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(
                          static_cast<intptr_t>(std::max(settings_.connect_timeout_s, 0))),
                      0);
    const std::string driver = ChooseOdbcDriver(env_);
    const OdbcDriverKind kind = ClassifyOdbcDriver(driver);
    SqlWString in = ToSqlW(BuildOdbcConnectionString(driver, kind, settings_));
    SQLWCHAR out[1024];
    SQLSMALLINT out_len = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, in.data(), static_cast<SQLSMALLINT>(in.size()),
                                     out, 1024, &out_len, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
      Raise(SQL_HANDLE_DBC, dbc_);
    connected_ = true;
    opening_ = std::make_shared<int>(0);
    if (kind == OdbcDriverKind::kFreeTds) {
      // FreeTDS otherwise asks for a small text size and the server cuts
      // every large value to it without a word.
      Statement st(dbc_);
      SqlWString set = ToSqlW("SET TEXTSIZE 2147483647");
      rc = SQLExecDirectW(st.get(), set.data(), static_cast<SQLINTEGER>(set.size()));
      if (rc != SQL_NO_DATA)
        st.Check(rc);
    }
  }

  ConnectionSettings settings_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  // Lives as long as this opening: a prepared statement outliving it knows
  // its handle went with the connection.
  std::shared_ptr<int> opening_;
};

}  // namespace

std::unique_ptr<Connection> CreateOdbcConnection() {
  return std::make_unique<OdbcConnection>();
}

}  // namespace dorvex::db
