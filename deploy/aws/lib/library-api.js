// The library API: AppSync with the shared schema, authorised by the user pool (the app sends
// the access token), every field resolved by one Lambda function over two DynamoDB tables.
import { Duration, RemovalPolicy, Size } from 'aws-cdk-lib';
import * as appsync from 'aws-cdk-lib/aws-appsync';
import * as dynamodb from 'aws-cdk-lib/aws-dynamodb';
import * as iam from 'aws-cdk-lib/aws-iam';
import { Construct } from 'constructs';
import { bundledFunction, kProjectRoot as projectRoot } from './functions.js';
import { deployedSchema } from './schema.js';

export const kResolvedFields = {
  Query: ['listBooks', 'listHighlights'],
  Mutation: ['createBook', 'deleteBook', 'createBookmark', 'createHighlight', 'deleteHighlight'],
};

// @napi-rs/canvas (which draws PDF covers) is a native module: it is copied beside the bundle
// for Lambda's linux-x64, with pdf.js's standard font data.
const kCopiedModules = ['@napi-rs/canvas', '@napi-rs/canvas-linux-x64-gnu'];

// Copies of the resolver that may run at once.
export const kResolverConcurrency = 10;

function table(scope, id, sortKey) {
  return new dynamodb.Table(scope, id, {
    partitionKey: { name: 'owner', type: dynamodb.AttributeType.STRING },
    sortKey: { name: sortKey, type: dynamodb.AttributeType.STRING },
    billingMode: dynamodb.BillingMode.PAY_PER_REQUEST,
    encryption: dynamodb.TableEncryption.AWS_MANAGED,
    pointInTimeRecoverySpecification: { pointInTimeRecoveryEnabled: true },
    removalPolicy: RemovalPolicy.RETAIN,
  });
}

export class KorvelLibraryApi extends Construct {
  constructor(scope, id, { userPool, appClient, bucket, bucketRegion }) {
    super(scope, id);

    this.items = table(this, 'Items', 'fileName');
    this.highlights = table(this, 'Highlights', 'highlightId');
    this.highlights.addLocalSecondaryIndex({
      indexName: 'byCreatedAt',
      sortKey: { name: 'createdAt', type: dynamodb.AttributeType.NUMBER },
    });

    this.api = new appsync.GraphqlApi(this, 'Api', {
      name: 'korvel-library',
      definition: appsync.Definition.fromSchema({
        bind: (api) => ({ apiId: api.apiId, definition: deployedSchema() }),
      }),
      authorizationConfig: {
        defaultAuthorization: {
          authorizationType: appsync.AuthorizationType.USER_POOL,
          userPoolConfig: {
            userPool,
            appIdClientRegex: `^${appClient.userPoolClientId}$`,
            defaultAction: appsync.UserPoolDefaultAction.ALLOW,
          },
        },
      },
      // The app sends its own fixed documents; nobody needs the schema from the deployed API.
      introspectionConfig: appsync.IntrospectionConfig.DISABLED,
      xrayEnabled: false,
    });

    const copy = (outputDir) =>
      kCopiedModules.map((name) => `mkdir -p "${outputDir}/node_modules/${name}" && cp -R "${projectRoot}/node_modules/${name}/." "${outputDir}/node_modules/${name}/"`)
        .concat(`cp -R "${projectRoot}/node_modules/pdfjs-dist/standard_fonts" "${outputDir}/standard_fonts"`);
    this.resolver = bundledFunction(this, 'Resolver', {
      description: 'Korvel library API: every field, scoped to the caller',
      entry: 'lambda/library/handler.mjs',
      memorySize: 2048,
      ephemeralStorageSize: Size.mebibytes(1024),
      timeout: Duration.seconds(30),
      // Each copy may hold a file of up to 200 MB being read; a flood of CreateBook calls
      // waits (AppSync answers it throttled) instead of running up copies.
      reservedConcurrency: kResolverConcurrency,
      environment: {
        ITEMS_TABLE: this.items.tableName,
        HIGHLIGHTS_TABLE: this.highlights.tableName,
        BUCKET_NAME: bucket.bucketName,
        BUCKET_REGION: bucketRegion,
        USER_POOL_ID: userPool.userPoolId,
      },
      bundling: {
        externalModules: kCopiedModules,
        commandHooks: {
          beforeBundling: () => [],
          beforeInstall: () => [],
          afterBundling: (_inputDir, outputDir) => copy(outputDir),
        },
      },
    });

    this.items.grantReadWriteData(this.resolver);
    this.highlights.grantReadWriteData(this.resolver);
    this.resolver.addToRolePolicy(new iam.PolicyStatement({
      sid: 'LibraryObjects',
      actions: ['s3:GetObject', 's3:PutObject', 's3:DeleteObject'],
      resources: [bucket.arnForObjects('v1/*')],
    }));
    // Without it a missing key would answer 403 instead of 404.
    this.resolver.addToRolePolicy(new iam.PolicyStatement({
      sid: 'LibraryListing',
      actions: ['s3:ListBucket'],
      resources: [bucket.bucketArn],
    }));
    this.resolver.addToRolePolicy(new iam.PolicyStatement({
      sid: 'StorageFigure',
      actions: ['cognito-idp:AdminUpdateUserAttributes'],
      resources: [userPool.userPoolArn],
    }));

    const source = this.api.addLambdaDataSource('Library', this.resolver);
    for (const [typeName, fields] of Object.entries(kResolvedFields)) {
      for (const fieldName of fields) source.createResolver(`${typeName}${fieldName}`, { typeName, fieldName });
    }
  }
}
