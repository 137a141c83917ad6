// The Pinpoint application the app sends its events to. The app signs them for us-east-1
// while the rest of the stack lives in eu-west-2, so the application is made in us-east-1 by a
// custom resource of this stack.
import { Aws } from 'aws-cdk-lib';
import * as iam from 'aws-cdk-lib/aws-iam';
import * as cr from 'aws-cdk-lib/custom-resources';
import { Construct } from 'constructs';

export const kPinpointRegion = 'us-east-1';

export class KorvelAnalytics extends Construct {
  constructor(scope, id, { name = 'Korvel' } = {}) {
    super(scope, id);
    const appsArn = `arn:${Aws.PARTITION}:mobiletargeting:${kPinpointRegion}:${Aws.ACCOUNT_ID}:apps`;
    const call = (action, parameters) => ({
      service: 'Pinpoint',
      action,
      region: kPinpointRegion,
      parameters,
      physicalResourceId: cr.PhysicalResourceId.fromResponse('ApplicationResponse.Id'),
    });
    const application = new cr.AwsCustomResource(this, 'Application', {
      resourceType: 'Custom::PinpointApplication',
      onCreate: call('createApp', { CreateApplicationRequest: { Name: name } }),
      // An update answers the same id, so the application and its events stay.
      onUpdate: call('getApp', { ApplicationId: new cr.PhysicalResourceIdReference() }),
      onDelete: { service: 'Pinpoint', action: 'deleteApp', region: kPinpointRegion,
        parameters: { ApplicationId: new cr.PhysicalResourceIdReference() } },
      policy: cr.AwsCustomResourcePolicy.fromStatements([new iam.PolicyStatement({
        actions: ['mobiletargeting:CreateApp', 'mobiletargeting:GetApp', 'mobiletargeting:DeleteApp'],
        resources: [appsArn, `${appsArn}/*`],
      })]),
      installLatestAwsSdk: false,
    });
    this.applicationId = application.getResponseField('ApplicationResponse.Id');
    this.applicationArn = `${appsArn}/${this.applicationId}`;
  }

  grantPutEvents(role) {
    role.addToPrincipalPolicy(new iam.PolicyStatement({
      sid: 'AnalyticsEvents',
      actions: ['mobiletargeting:PutEvents'],
      resources: [`${this.applicationArn}/events`, this.applicationArn],
    }));
  }
}
