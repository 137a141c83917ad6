// The stack's Lambda functions: Node 22 on x86_64, ESM bundles made by esbuild from lambda/
// with the AWS SDK at the lock file's versions, a log group kept a month, and a reserved
// concurrency so that no flood of calls or events can run up more copies than that.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Duration, RemovalPolicy } from 'aws-cdk-lib';
import * as lambda from 'aws-cdk-lib/aws-lambda';
import * as nodejs from 'aws-cdk-lib/aws-lambda-nodejs';
import * as logs from 'aws-cdk-lib/aws-logs';

export const kProjectRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// props: entry (relative to deploy/aws), description, reservedConcurrency, environment and any
// other Function property; bundling is merged into the common bundling options.
export function bundledFunction(scope, id, { entry, reservedConcurrency, bundling = {}, ...props }) {
  return new nodejs.NodejsFunction(scope, id, {
    entry: path.join(kProjectRoot, entry),
    handler: 'handler',
    projectRoot: kProjectRoot,
    depsLockFilePath: path.join(kProjectRoot, 'package-lock.json'),
    runtime: lambda.Runtime.NODEJS_22_X,
    architecture: lambda.Architecture.X86_64,
    memorySize: 256,
    timeout: Duration.seconds(30),
    reservedConcurrentExecutions: reservedConcurrency,
    logGroup: new logs.LogGroup(scope, `${id}Logs`, {
      retention: logs.RetentionDays.ONE_MONTH,
      removalPolicy: RemovalPolicy.DESTROY,
    }),
    ...props,
    bundling: {
      format: nodejs.OutputFormat.ESM,
      target: 'node22',
      mainFields: ['module', 'main'],
      banner: "import { createRequire as korvelRequire } from 'node:module'; const require = korvelRequire(import.meta.url);",
      // The AWS SDK is bundled at the versions of the lock file, the ones the tests run.
      externalModules: [],
      minify: false,
      sourceMap: false,
      ...bundling,
    },
  });
}
