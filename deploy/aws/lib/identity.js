// Accounts: the user pool the app signs up and signs in with (e-mail as user name, SRP), its app
// client, and the identity pool that hands out AWS credentials to guests and users.
import { Duration, RemovalPolicy } from 'aws-cdk-lib';
import * as cognito from 'aws-cdk-lib/aws-cognito';
import * as iam from 'aws-cdk-lib/aws-iam';
import { Construct } from 'constructs';

// The principal tag that carries the user pool "sub" into the authenticated role's session.
export const kSubTag = 'sub';

export class KorvelIdentity extends Construct {
  constructor(scope, id) {
    super(scope, id);

    this.userPool = new cognito.UserPool(this, 'UserPool', {
      userPoolName: 'korvel-users',
      selfSignUpEnabled: true,
      signInAliases: { email: true },
      signInCaseSensitive: false,
      autoVerify: { email: true },
      userVerification: { emailStyle: cognito.VerificationEmailStyle.CODE },
      accountRecovery: cognito.AccountRecovery.EMAIL_ONLY,
      standardAttributes: {
        email: { required: true, mutable: true },
        preferredUsername: { required: false, mutable: true },
      },
      customAttributes: {
        // The Notion grant, as JSON text; written by the app.
        notion_auth: new cognito.StringAttribute({ minLen: 0, maxLen: 2048, mutable: true }),
        // Bytes of the user's items, a decimal integer; written by the library API only.
        storage_used_bytes: new cognito.StringAttribute({ minLen: 0, maxLen: 20, mutable: true }),
      },
      passwordPolicy: {
        minLength: 8,
        requireLowercase: true,
        requireUppercase: true,
        requireDigits: true,
        requireSymbols: false,
        tempPasswordValidity: Duration.days(7),
      },
      mfa: cognito.Mfa.OFF,
      deletionProtection: true,
      removalPolicy: RemovalPolicy.RETAIN,
    });

    const standard = { email: true, emailVerified: true, preferredUsername: true };
    this.appClient = this.userPool.addClient('AppClient', {
      userPoolClientName: 'korvel-app',
      generateSecret: false,
      authFlows: { userSrp: true },
      disableOAuth: true,
      accessTokenValidity: Duration.hours(1),
      idTokenValidity: Duration.hours(1),
      refreshTokenValidity: Duration.days(30),
      enableTokenRevocation: true,
      // Sign-in and password reset answer alike for an address with and without an account.
      preventUserExistenceErrors: true,
      readAttributes: new cognito.ClientAttributes()
        .withStandardAttributes(standard)
        .withCustomAttributes('notion_auth', 'storage_used_bytes'),
      writeAttributes: new cognito.ClientAttributes()
        .withStandardAttributes({ email: true, preferredUsername: true })
        .withCustomAttributes('notion_auth'),
    });

    this.identityPool = new cognito.CfnIdentityPool(this, 'IdentityPool', {
      identityPoolName: 'korvel_identities',
      allowUnauthenticatedIdentities: true,
      allowClassicFlow: false,
      cognitoIdentityProviders: [{
        clientId: this.appClient.userPoolClientId,
        providerName: this.userPool.userPoolProviderName,
        serverSideTokenCheck: true,
      }],
    });

    // The ID token's sub becomes the session tag the authenticated role's policy names.
    new cognito.CfnIdentityPoolPrincipalTag(this, 'SubPrincipalTag', {
      identityPoolId: this.identityPool.ref,
      identityProviderName: this.userPool.userPoolProviderName,
      principalTags: { [kSubTag]: 'sub' },
      useDefaults: false,
    });

    const federated = (amr) => new iam.FederatedPrincipal('cognito-identity.amazonaws.com', {
      StringEquals: { 'cognito-identity.amazonaws.com:aud': this.identityPool.ref },
      'ForAnyValue:StringLike': { 'cognito-identity.amazonaws.com:amr': amr },
    }, 'sts:AssumeRoleWithWebIdentity');
    this.guestRole = new iam.Role(this, 'GuestRole', {
      description: 'Korvel guests: analytics events only',
      assumedBy: federated('unauthenticated'),
    });
    this.userRole = new iam.Role(this, 'UserRole', {
      description: "Korvel users: their own objects under v1/<sub>/ and analytics events",
      assumedBy: federated('authenticated').withSessionTags(),
    });

    new cognito.CfnIdentityPoolRoleAttachment(this, 'Roles', {
      identityPoolId: this.identityPool.ref,
      roles: { authenticated: this.userRole.roleArn, unauthenticated: this.guestRole.roleArn },
    });
  }
}
