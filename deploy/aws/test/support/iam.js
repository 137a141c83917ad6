// Reads the synthesised IAM policies the way IAM decides: intrinsic functions resolved to the
// values a deployment would have, then Allow statements matched by action and resource
// (wildcards and ${aws:PrincipalTag/...} variables included) and by their conditions against
// the request's context, explicit Deny winning.
export const kAccount = '111122223333';

function wildcard(pattern) {
  const escaped = pattern.split('*').map((part) => part.split('?').map((p) => p.replace(/[.+^${}()|[\]\\]/g, '\\$&')).join('.'));
  return new RegExp(`^${escaped.join('.*')}$`, 'i');
}

// Resolves Ref / Fn::GetAtt / Fn::Join against the template with fixed account and region.
export function resolver(template, { region = 'eu-west-2', names = {} } = {}) {
  const resources = template.toJSON().Resources;
  const pseudo = {
    'AWS::Partition': 'aws', 'AWS::AccountId': kAccount, 'AWS::Region': region, 'AWS::URLSuffix': 'amazonaws.com',
    'AWS::StackName': 'Korvel',
  };
  const attribute = (logicalId, name) => {
    const resource = resources[logicalId];
    if (!resource) throw new Error(`no resource ${logicalId}`);
    if (resource.Type === 'AWS::S3::Bucket' && name === 'Arn') return `arn:aws:s3:::${resource.Properties.BucketName}`;
    if (resource.Type === 'AWS::Cognito::UserPool' && name === 'Arn') return `arn:aws:cognito-idp:${region}:${kAccount}:userpool/${region}_Pool`;
    if (resource.Type === 'AWS::DynamoDB::Table' && name === 'Arn') return `arn:aws:dynamodb:${region}:${kAccount}:table/${logicalId}`;
    if (resource.Type === 'AWS::IAM::Role' && name === 'Arn') return `arn:aws:iam::${kAccount}:role/${logicalId}`;
    return names[`${logicalId}.${name}`] ?? `${logicalId}.${name}`;
  };
  const resolve = (value) => {
    if (Array.isArray(value)) return value.map(resolve);
    if (!value || typeof value !== 'object') return value;
    if ('Ref' in value) return pseudo[value.Ref] ?? names[value.Ref] ?? value.Ref;
    if ('Fn::GetAtt' in value) return attribute(...value['Fn::GetAtt']);
    if ('Fn::Join' in value) return resolve(value['Fn::Join'][1]).join(value['Fn::Join'][0]);
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, resolve(v)]));
  };
  return resolve;
}

const list = (value) => (value === undefined ? [] : Array.isArray(value) ? value : [value]);

// The resolved statements of every policy attached to the role (inline policies and
// AWS::IAM::Policy resources naming it).
export function statementsOfRole(template, roleLogicalId, resolve) {
  const resources = template.toJSON().Resources;
  const statements = [];
  for (const resource of Object.values(resources)) {
    if (resource.Type === 'AWS::IAM::Policy' && list(resource.Properties.Roles).some((r) => r.Ref === roleLogicalId)) {
      statements.push(...list(resource.Properties.PolicyDocument.Statement));
    }
  }
  for (const policy of list(resources[roleLogicalId].Properties.Policies)) statements.push(...list(policy.PolicyDocument.Statement));
  return resolve(statements);
}

// The condition operators the stack's policies use, as IAM evaluates them. A key missing from
// the request matches no positive operator and every negated one; an operator not listed here
// fails the test rather than being guessed at.
const kOperators = {
  StringEquals: (value, wanted) => value === wanted,
  StringNotEquals: (value, wanted) => value !== wanted,
  StringLike: (value, wanted) => wildcard(wanted).test(value),
  StringNotLike: (value, wanted) => !wildcard(wanted).test(value),
  Bool: (value, wanted) => String(value) === String(wanted),
};

function conditionHolds(condition, context) {
  return Object.entries(condition ?? {}).every(([operator, entries]) => {
    const ifExists = operator.endsWith('IfExists');
    const base = ifExists ? operator.slice(0, -'IfExists'.length) : operator;
    const test = kOperators[base];
    if (!test) throw new Error(`the policy evaluator knows no condition operator ${operator}`);
    const negated = base.includes('Not');
    return Object.entries(entries).every(([key, wanted]) => {
      if (!(key in context)) return ifExists || negated;
      const tests = list(wanted).map((w) => test(context[key], w));
      return negated ? tests.every(Boolean) : tests.some(Boolean);
    });
  });
}

// Whether the statements allow action on resource for a session with these principal tags and
// request context (condition keys such as "s3:authType").
export function allows(statements, action, resource, tags = {}, context = {}) {
  const substituted = (pattern) =>
    pattern.replace(/\$\{aws:PrincipalTag\/([^}]+)\}/g, (_, tag) => (tag in tags ? tags[tag] : '\u0000no-tag\u0000'));
  const request = { ...Object.fromEntries(Object.entries(tags).map(([k, v]) => [`aws:PrincipalTag/${k}`, v])), ...context };
  const matches = (statement) =>
    list(statement.Action).some((a) => wildcard(a).test(action))
    && list(statement.Resource).some((r) => wildcard(substituted(r)).test(resource))
    && conditionHolds(statement.Condition, request);
  if (statements.some((s) => s.Effect === 'Deny' && matches(s))) return false;
  return statements.some((s) => s.Effect === 'Allow' && matches(s));
}
