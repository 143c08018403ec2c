// Runs SQL scripts in DuckDB for the differential test: reads one job a line on standard input,
// {"statements": [...], "tables": [...]}, runs the statements in a fresh in-memory database and
// prints one line: {"error": null or the message, "tables": every table's name, "dump": {name:
// {"columns": [...], "rows": [[cell as text, ...], ...]}}} for each table the job names.
// Argument: the folder bench/duckdb/install.sh installed the node package into.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const require = createRequire(join(process.argv[2], 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');
const quoted = (name) => '"' + name.replaceAll('"', '""') + '"';

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  const job = JSON.parse(line);
  const result = { error: null, tables: [], dump: {} };
  const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
  const db = await instance.connect();
  try {
    for (const statement of job.statements) await db.run(statement);
    const names = await db.runAndReadAll(
      "SELECT table_name FROM information_schema.tables WHERE table_schema = 'main'");
    result.tables = names.getRows().map((row) => String(row[0]));
    for (const table of job.tables) {
      const reader = await db.runAndReadAll('SELECT * FROM ' + quoted(table));
      result.dump[table] = {
        columns: reader.columnNames(),
        rows: reader.getRows().map((row) => row.map((cell) => String(cell))),
      };
    }
  } catch (error) {
    result.error = String(error.message || error);
  }
  db.closeSync?.();
  instance.closeSync?.();
  process.stdout.write(JSON.stringify(result) + '\n');
}
