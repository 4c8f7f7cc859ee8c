// The record of one server request made while a PRIVATE workspace is
// selected: the body is described and the URL's query redacted by the
// request log's own rules, so nothing secret reaches the log.

import { describeRequestBody, requestLogUrl, type RequestLogInput } from '../platform/requestLog';

export type { RequestBodyKind as BodyKind } from '../platform/requestLog';
export type RequestLogRecord = RequestLogInput;

export function buildRequestLogRecord(input: {
  workspaceId: string;
  requestedAt: string;
  method: string;
  url: string;
  body: BodyInit | null | undefined;
  status: number | null;
  durationMs: number;
}): RequestLogRecord {
  return {
    workspaceId: input.workspaceId,
    requestedAt: input.requestedAt,
    method: input.method.toUpperCase(),
    url: requestLogUrl(input.url),
    ...describeRequestBody(input.body),
    status: input.status,
    durationMs: input.durationMs,
    outcome: input.status !== null && input.status >= 200 && input.status < 300 ? 'SUCCESS' : 'ERROR',
  };
}
