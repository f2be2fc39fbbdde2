// Built-in column layouts of the system tables from which every other
// column definition is read (their columns are in SystemTables.cpp), and
// the types each version decodes.
#include "format/Schemas.h"

#include <type_traits>
#include <variant>

#include "format/SystemTables.h"
#include "format/TypeCodes.h"
#include "platform/Messages.h"

namespace kestrav {
namespace {

// A built-in column at Position (1-based: its index in the schema + 1).
template <class Row>
TColumnDef MakeBuiltInColumn(const TSystemColumn<Row>& c, std::int32_t ObjectId, std::int32_t Position) {
  TColumnDef d;
  d.Name = c.Name;
  d.ObjectId = ObjectId;
  d.TypeCode = c.TypeCode;
  // Only a column named exactly "name" gets the user type Sysname (256); any other repeats its
  // type code, so an int column gets 56.
  d.UserType = c.Name == "name" ? UserType::Sysname : c.TypeCode;
  d.Length = c.Length;
  d.ColumnId = Position;
  d.Offset = c.Offset;
  // Null bits follow list order, not offsets: in sysrscols dbfragid is entry 14 and so takes null
  // bit 14. Moving an entry in a built-in list moves its null bit.
  d.NullBit = Position;
  d.AutoVal = "NULL";
  return d;
}

}  // namespace

bool BuiltInColumnDefs(TSqlVersion Version, std::int32_t ObjectId, std::vector<TColumnDef>& Defs,
                       std::int32_t BootVersion) {
  const TSystemTable* table = FindSystemTable(Version, ObjectId);
  // A table that is listed but not built in, such as sysobjects, also ends here with Defs
  // untouched.
  if (table == nullptr || !table->BuiltIn) return false;
  std::visit(
      [&](const auto& layout) {
        // The monostate alternative has no Columns member, so this branch has to be dropped at
        // compile time for the visitor to build.
        if constexpr (!std::is_same_v<std::decay_t<decltype(layout)>, std::monostate>) {
          auto columns = layout.Columns;
          // Only the local span is shortened, to a prefix: for sysrscols 14 entries become 13 and
          // the static table stays whole.
          if (table->NewerColumns != 0 && NewerCatalog(BootVersion)) columns = columns.first(table->NewerColumns);
          Defs.clear();
          Defs.reserve(columns.size());
          for (std::size_t i = 0; i < columns.size(); ++i)
            Defs.push_back(MakeBuiltInColumn(columns[i], ObjectId, static_cast<std::int32_t>(i + 1)));
        }
      },
      table->Layout);
  return true;
}

const char* TypeRefusal(TSqlVersion Version, const TColumnDef& Column) {
  const std::int32_t type = Column.TypeCode;
  // Tested before the Sql2000 return below, because sql_variant is refused in every version and
  // only the text differs.
  if (type == TypeCode::SqlVariant)
    return Version == TSqlVersion::Sql2000 ? msg::kNoSqlVariant : msg::kNoSqlVariantXml;
  if (Version == TSqlVersion::Sql2000) return nullptr;
  if (type == TypeCode::Xml) return msg::kNoSqlVariantXml;
  if (Version == TSqlVersion::Sql2008 && type == TypeCode::ClrType && Column.UserType != UserType::HierarchyId)
    return msg::kNoSpatial;
  return nullptr;
}

bool StoredInRows(TSqlVersion Version, std::int32_t ColStat) {
  return Version == TSqlVersion::Sql2000 ? ColStat != 4 : ColStat < 144;
}

}  // namespace kestrav
