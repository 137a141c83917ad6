// The stack's outputs and the deployment.json member each one fills.
export const kOutputMembers = {
  UserPoolId: 'userPoolId',
  AppClientId: 'appClientId',
  IdentityPoolId: 'identityPoolId',
  CognitoIdpUrl: 'cognitoIdpUrl',
  CognitoIdentityUrl: 'cognitoIdentityUrl',
  ApiUrl: 'apiUrl',
  BucketUrl: 'bucketUrl',
  PinpointUrl: 'pinpointUrl',
  PinpointAppId: 'pinpointAppId',
};
