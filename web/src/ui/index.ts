export {
  Badge,
  BackLink,
  Button,
  Callout,
  Card,
  CloseButton,
  Field,
  InfoTip,
  Kpi,
  PageHeading,
  SectionHeader,
  SegmentedControl,
  SwitchRow,
  splitCurrencyCode,
  type ButtonVariant,
  type SegmentedOption,
  type Tone,
} from './basics';
export { Modal, type ModalProps } from './Modal';
export { ToastHost, TOAST_DURATION_MS, TOAST_EVENT, showToast, type ToastDetail, type ToastVariant } from './toast';
export { InstrumentTicker, TickerTooltipsProvider, Tooltip, useTickerTooltips } from './Tooltip';
export { SearchSelect, filterSearchOptions, type SearchSelectOption, type SearchSelectProps } from './SearchSelect';
export { TabPanel, Tabs, tabId, tabPanelId, type TabItem } from './Tabs';
export { DatePicker, DateTimePicker, MonthPicker, MonthYearSelect, type DatePickerProps } from './DatePicker';
export { ColumnSettingsTable, useColumnLayout, type ColumnLayout } from './ColumnSettingsTable';
export { normalizeColumnSettings, type ColumnSettings, type TableColumn } from './columnSettings';
export { useTableFreeze, type FreezeSettings, type TableFreeze } from './useTableFreeze';
export { DataEmptyState, EmptyStateAction, type EmptyStateIcon } from './EmptyState';
export { BrandLogo, BrandMark, BrandWordmark, FooterYearLine, PRODUCT_NAME } from './Brand';
export { DATE_LOCALES, prefersReducedMotion } from './dom';
