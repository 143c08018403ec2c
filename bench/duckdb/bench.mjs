// The DuckDB side of one benchmark workload. Reads a job (JSON) from the file named by its
// argument, loads the workload's tables from CSV files of the same rows the dbms and sqlite3
// scripts insert, then, for each thread count of the job, runs the operator once to warm up
// (its time is reported as the first run's) and --reps times more, hot, and prints one JSON
// line: the operator times, the row count of the probe relation, the version and the peak RSS
// of this process.
//
// Job: {modules, tables: [{name, create, csv}], op: [SQL], mutates, probe, threads: [1, 2],
//       reps, memory_limit}. modules is the folder that bench/duckdb/install.sh installed into.
// A workload that creates relations (CREATE TABLE x AS ...) drops them after each run; one that
// changes its table (UPDATE, DELETE) runs inside a transaction that is rolled back, so every
// run starts from the same rows. Only the operator's statements are timed.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const job = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const require = createRequire(join(job.modules, 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');

const quote = (text) => "'" + text.replaceAll("'", "''") + "'";
const created = job.op.flatMap((line) => {
  const m = /^CREATE TABLE (\w+)/i.exec(line);
  return m ? [m[1]] : [];
});

const instance = await DuckDBInstance.create(':memory:', {
  threads: String(job.threads[0]),
  memory_limit: job.memory_limit,
});
const db = await instance.connect();
const scalar = async (sql) => (await db.runAndReadAll(sql)).getRows()[0][0];

let started = performance.now();
for (const table of job.tables) {
  await db.run(table.create);
  await db.run(`COPY ${table.name} FROM ${quote(table.csv)} (HEADER false)`);
}
const loadSeconds = (performance.now() - started) / 1000;

// One run of the operator: its time in seconds and the probe's row count afterwards.
async function once() {
  if (job.mutates) await db.run('BEGIN TRANSACTION');
  started = performance.now();
  for (const line of job.op) await db.run(line);
  const seconds = (performance.now() - started) / 1000;
  const rows = Number(await scalar(`SELECT count(*) FROM ${job.probe}`));
  if (job.mutates) await db.run('ROLLBACK');
  for (const name of created) await db.run(`DROP TABLE ${name}`);
  return { seconds, rows };
}

const threads = {};
for (const count of job.threads) {
  await db.run(`SET threads = ${count}`);
  const first = await once();
  const runs = [];
  for (let i = 0; i < job.reps; ++i) runs.push(await once());
  threads[count] = { first: first.seconds, times: runs.map((r) => r.seconds),
                     rows: runs.map((r) => r.rows) };
}

console.log(JSON.stringify({
  version: await scalar('SELECT version()'),
  load_seconds: loadSeconds,
  threads,
  maxrss_kb: process.resourceUsage().maxRSS,
}));
