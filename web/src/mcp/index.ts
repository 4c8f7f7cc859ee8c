// The web side of the local MCP server: the page bridge and the native
// command wrappers, the JSON-RPC dispatcher, and the tool executor.

export {
  announceFireScenariosChanged, createLocalMcpRequestHandler, installLocalMcpBridge, LOCAL_MCP_CONSENT_VERSION, LOCAL_MCP_DEFAULT_PORT,
  localMcp, localMcpSupported,
  type LocalMcpBridgeServices, type LocalMcpClientView, type LocalMcpConsentView, type LocalMcpLogView, type LocalMcpPairResult,
  type LocalMcpRequestEvent, type LocalMcpStatus,
} from './bridge';
export {
  handleLocalMcpMessage, LOCAL_MCP_LOCKED_MESSAGE, LOCAL_MCP_OUTPUT_SCHEMA, LOCAL_MCP_PROTOCOL_VERSIONS, localMcpInstructions, localMcpToolList,
  type LocalMcpRequestContext, type LocalMcpToolCall, type ToolEnvelope,
} from './dispatcher';
export {
  analysisPeriods, LOCAL_UNSUPPORTED_TOOLS, LocalToolUnavailableError, LocalWorkspaceTools,
  type AnalysisPeriods, type LocalToolResult, type LocalWorkspaceToolsOptions,
} from './executor';
export { buildLocalFireProjection, localRevision, type FireProjectionRecord } from './fireProjection';
export { householdProfileContext, householdProfileSummary, type HouseholdFact, type HouseholdProfileSummary } from './householdTools';
export { capToolOutput, sanitizeToolOutput } from './sanitize';
