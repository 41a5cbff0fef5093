// Comma- or tab-separated rows as a table: the first row is the header, alternate rows shaded.

export function CsvTable({ rows }: { rows: string[][] }) {
  const [header, ...body] = rows;
  return (
    <div className="overflow-x-auto rounded border border-divider" data-testid="csv-table">
      <table className="min-w-full border-collapse text-xs">
        <thead className="bg-default-100">
          <tr>
            {header.map((cell, i) => (
              <th key={i} className="px-2 py-1 text-left font-medium">
                {cell}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {body.map((row, r) => (
            <tr key={r} className={r % 2 === 1 ? "bg-default-50" : ""}>
              {row.map((cell, i) => (
                <td key={i} className="px-2 py-1">
                  {cell}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
