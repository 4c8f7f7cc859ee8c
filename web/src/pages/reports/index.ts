// The reporting pages, loaded together as one deferred module.
export { ReportingConfigurationPage, ReportingPage } from './ReportsPages';
